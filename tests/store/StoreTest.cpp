// Values, record numbering, deletion, pruning and nested sessions of the store.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/store/TempDir.h"
#include "store/CallRecord.h"
#include "store/GroupRecord.h"
#include "store/Store.h"

namespace {

class StoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  store::Store db{dir.File("quorvel.db"), "test password"};

  store::CallRecord Call(int time) {
    store::CallRecord call;
    call.SetTime(time);
    return call;
  }
  bool Has(int n) {
    store::CallRecord call;
    return db.GetRecord(n, call);
  }
};

TEST_F(StoreTest, IntAndTextRoundTripAndMissingKeysLeaveValuesAlone) {
  int value = 42;
  EXPECT_FALSE(db.GetInt("Missing", value));
  EXPECT_EQ(value, 42);
  ASSERT_TRUE(db.PutInt("DialTimeout", -7));
  ASSERT_TRUE(db.GetInt("DialTimeout", value));
  EXPECT_EQ(value, -7);

  std::string text = "kept";
  EXPECT_FALSE(db.GetText("Nothing", text));
  EXPECT_EQ(text, "kept");
  ASSERT_TRUE(db.PutText("Username", "Ёжик 123"));
  ASSERT_TRUE(db.GetText("Username", text));
  EXPECT_EQ(text, "Ёжик 123");
}

TEST_F(StoreTest, ShortIntValueCountsAsMissing) {
  ASSERT_TRUE(db.PutText("Version", "ab"));  // 2 bytes
  int value = 5;
  EXPECT_FALSE(db.GetInt("Version", value));
  EXPECT_EQ(value, 5);
}

TEST_F(StoreTest, LongTextIsCutAt511BytesOnACharacterBoundary) {
  // 255 two-byte letters plus one ASCII byte fill exactly 511 bytes; one more letter would
  // straddle the limit and must go whole.
  std::string text = "a";
  for (int i = 0; i < 256; ++i) text += "ж";
  ASSERT_TRUE(db.PutText("TraceFileName", text));
  std::string back;
  ASSERT_TRUE(db.GetText("TraceFileName", back));
  EXPECT_EQ(back.size(), 511u);
  EXPECT_EQ(back, text.substr(0, 511));

  std::string odd;
  for (int i = 0; i < 300; ++i) odd += "ж";  // the 256th letter would cross byte 511
  ASSERT_TRUE(db.PutText("Other", odd));
  ASSERT_TRUE(db.GetText("Other", back));
  EXPECT_EQ(back.size(), 510u);
  // A reader may ask for less; it too gets whole characters only.
  ASSERT_TRUE(db.GetText("Other", back, 5));
  EXPECT_EQ(back, "жж");
}

TEST_F(StoreTest, AppendNumbersFromZeroAndKeepsTheCounter) {
  EXPECT_EQ(db.GetRecordCount("Call"), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(db.AppendRecord(Call(100 + i)), i);
  EXPECT_EQ(db.GetRecordCount("Call"), 3);
  int counter = 0;
  ASSERT_TRUE(db.GetInt("CallNum", counter));
  EXPECT_EQ(counter, 3);
  store::CallRecord call;
  char raw[store::CallRecord::kSize];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(db.GetRecord("Call", i, raw, sizeof raw)) << i;
    ASSERT_TRUE(db.GetRecord(i, call));
    EXPECT_EQ(call.Time(), 100 + i);
  }
  EXPECT_EQ(store::Store::RecordKey("Call", 2), "Call000002");
  EXPECT_EQ(store::Store::RecordKey("Contact", 12), "Contact000012");
  EXPECT_EQ(store::Store::CounterKey("Contact"), "ContactNum");
}

TEST_F(StoreTest, DeletionTrimsTheCounterOnlyFromTheTop) {
  struct Step {
    int remove;
    int counterAfter;
  };
  // Records 0..4, then: middle deletions keep the counter; deleting the top steps down past
  // every hole below it.
  for (int i = 0; i < 5; ++i) db.AppendRecord(Call(i));
  const Step steps[] = {{1, 5}, {2, 5}, {4, 4}, {3, 1}, {0, 0}};
  for (const Step& step : steps) {
    EXPECT_TRUE(db.DeleteRecord("Call", step.remove));
    EXPECT_EQ(db.GetRecordCount("Call"), step.counterAfter) << "after deleting " << step.remove;
    EXPECT_FALSE(Has(step.remove));
  }
  EXPECT_EQ(db.AppendRecord(Call(9)), 0);
}

TEST_F(StoreTest, DeletingBeyondTheCounterNeverRaisesIt) {
  db.AppendRecord(Call(1));
  EXPECT_TRUE(db.DeleteRecord("Call", 50));
  EXPECT_EQ(db.GetRecordCount("Call"), 1);
  EXPECT_TRUE(Has(0));
  EXPECT_FALSE(db.DeleteRecord("Call", -1));
}

TEST_F(StoreTest, ShortRecordIsZeroFilledAndLongRecordCutToTheBuffer) {
  const char shortBytes[4] = {1, 2, 3, 4};
  ASSERT_TRUE(db.PutRecord("Group", 0, shortBytes, sizeof shortBytes));
  store::GroupRecord group;
  group.bytes.fill(0x55);
  ASSERT_TRUE(db.GetRecord(0, group));
  EXPECT_EQ(group.bytes[3], 4);
  EXPECT_EQ(group.bytes[4], 0);
  EXPECT_EQ(group.bytes[31], 0);
  EXPECT_EQ(db.GetRecordCount("Group"), 0);  // PutRecord leaves the counter alone

  std::string longBytes(100, 'x');
  ASSERT_TRUE(db.PutRecord("Group", 1, longBytes.data(), longBytes.size()));
  ASSERT_TRUE(db.GetRecord(1, group));
  EXPECT_EQ(std::string(group.bytes.begin(), group.bytes.end()), std::string(32, 'x'));
}

struct PruneCase {
  const char* name;
  int maxCalls;
  int maxDays;
  std::vector<int> ageHours;  // per record number, -1 for a hole
  std::vector<int> remaining;
};

TEST_F(StoreTest, PruneCallsTable) {
  const std::time_t now = 1'800'000'000;
  const PruneCase cases[] = {
      {"no limits keep everything", 0, 0, {5000, 3000, 1}, {0, 1, 2}},
      {"two newest of three", 2, 0, {3, 2, 1}, {1, 2}},
      {"count skips holes", 2, 0, {4, 3, -1, 1}, {1, 3}},
      {"25 hours old goes with every older record", 0, 1, {1, 30, 25, 2}, {3}},
      {"an old record stops the walk even before the count", 5, 1, {1, 2, 26, 3}, {3}},
      {"everything too old", 0, 1, {48, 30}, {}},
      {"negative limits never wipe", -1, -3, {100000, 1}, {0, 1}},
  };
  for (const PruneCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir caseDir;
    store::Store s(caseDir.File("p.db"), "pw");
    int n = 0;
    for (int age : c.ageHours) {
      if (age >= 0) {
        store::CallRecord call;
        call.SetTime(static_cast<int>(now - age * 3600));
        s.PutRecord(n, call);
      }
      ++n;
    }
    s.SetRecordCount("Call", n);
    s.PruneCalls(c.maxCalls, c.maxDays, now);
    std::vector<int> left;
    for (int i = 0; i < n; ++i) {
      store::CallRecord call;
      if (s.GetRecord(i, call)) left.push_back(i);
    }
    EXPECT_EQ(left, c.remaining);
    EXPECT_EQ(s.GetRecordCount("Call"), c.remaining.empty() ? 0 : c.remaining.back() + 1);
  }
}

TEST_F(StoreTest, NestedSessionsShareOneHandleAndCloseAtTheEnd) {
  {
    auto outer = db.OpenStore();
    ASSERT_TRUE(outer);
    EXPECT_EQ(db.AppendRecord(Call(1)), 0);  // nested operations reuse the open handle
    {
      auto inner = db.OpenStore();
      ASSERT_TRUE(inner);
      EXPECT_TRUE(db.PutInt("X", 1));
    }
    EXPECT_TRUE(db.PutInt("Y", 2));  // the outer handle is still open after the inner ends
  }
  // Closed again: another store object on the same file sees the writes.
  store::Store other(db.Path(), "test password");
  int x = 0, y = 0;
  EXPECT_TRUE(other.GetInt("X", x));
  EXPECT_TRUE(other.GetInt("Y", y));
  EXPECT_EQ(x + y, 3);
  EXPECT_EQ(other.GetRecordCount("Call"), 1);
}

TEST_F(StoreTest, SessionHoldsTheLockAgainstOtherThreads) {
  std::atomic<bool> written{false};
  std::thread writer;
  {
    auto session = db.OpenStore();
    ASSERT_TRUE(session);
    writer = std::thread([&] {
      db.PutInt("FromThread", 1);
      written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written.load());
  }
  writer.join();
  EXPECT_TRUE(written.load());
}

TEST_F(StoreTest, ConcurrentAppendsGetDistinctNumbers) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) db.AppendRecord(Call(i));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(db.GetRecordCount("Call"), 40);
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(Has(i)) << i;
}

}  // namespace
