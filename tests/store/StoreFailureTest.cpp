// A store that cannot be opened reads as empty, refuses writes, and is never touched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "tests/store/TempDir.h"
#include "store/CallRecord.h"
#include "store/Store.h"
#include "store/StorePassword.h"

namespace {

// Every operation of a store that cannot be opened: reads report nothing and leave the
// caller's values, writes fail.
void ExpectUnusable(store::Store& db) {
  EXPECT_FALSE(db.OpenStore().IsOpen());
  int value = 11;
  EXPECT_FALSE(db.GetInt("Version", value));
  EXPECT_EQ(value, 11);
  std::string text = "same";
  EXPECT_FALSE(db.GetText("Username", text));
  EXPECT_EQ(text, "same");
  EXPECT_FALSE(db.PutInt("Version", 98));
  EXPECT_FALSE(db.PutText("Username", "777"));
  EXPECT_EQ(db.GetRecordCount("Call"), -1);
  EXPECT_FALSE(db.SetRecordCount("Call", 3));
  store::CallRecord call;
  EXPECT_FALSE(db.GetRecord(0, call));
  EXPECT_FALSE(db.PutRecord(0, call));
  EXPECT_EQ(db.AppendRecord(call), -1);
  EXPECT_FALSE(db.DeleteRecord("Call", 0));
  db.PruneCalls(1, 1);
  db.UpgradeStore(95, {});
  db.EnsureDefaultGroups({});
}

// A valid store with enough records to span many pages.
std::string MakeValidStore(const std::string& path, const std::string& password) {
  store::Store db(path, password);
  auto session = db.OpenStore();
  for (int i = 0; i < 2000; ++i) {
    store::CallRecord call;
    call.SetRemoteParty("party " + std::to_string(i));
    db.AppendRecord(call);
  }
  db.PutText("Username", "777123");
  return path;
}

struct Damage {
  const char* name;
  std::string (*make)(const std::string& valid);
};

TEST(StoreFailure, DamagedFilesFailToOpenAndStayByteForByteUnchanged) {
  TempDir dir;
  const std::string valid = ReadFileBytes(MakeValidStore(dir.File("valid.db"), "pw"));
  ASSERT_GT(valid.size(), 100000u);
  const Damage damages[] = {
      {"random bytes", [](const std::string&) {
         std::mt19937 rng(7);
         std::string bytes(16384, '\0');
         for (char& c : bytes) c = static_cast<char>(rng());
         return bytes;
       }},
      {"cut inside the first page", [](const std::string& v) { return v.substr(0, 100); }},
      {"cut at a page boundary", [](const std::string& v) { return v.substr(0, 8 * 4096); }},
      {"cut in the middle of a page", [](const std::string& v) { return v.substr(0, v.size() / 2 + 123); }},
      {"empty file", [](const std::string&) { return std::string(); }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    const std::string path = dir.File("damaged.db");
    const std::string bytes = damage.make(valid);
    WriteFileBytes(path, bytes);
    store::Store db(path, "pw");
    ExpectUnusable(db);
    EXPECT_EQ(ReadFileBytes(path), bytes);
  }
}

TEST(StoreFailure, WrongPasswordFailsAndLeavesTheFile) {
  TempDir dir;
  const std::string path = MakeValidStore(dir.File("q.db"), "right one");
  const std::string before = ReadFileBytes(path);
  store::Store wrong(path, "wrong one");
  ExpectUnusable(wrong);
  EXPECT_EQ(ReadFileBytes(path), before);
  store::Store right(path, "right one");
  std::string user;
  EXPECT_TRUE(right.GetText("Username", user));
  EXPECT_EQ(user, "777123");
}

TEST(StoreFailure, DirectoryThatCannotBeWrittenGivesNoStore) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  TempDir dir;
  ::chmod(dir.Dir().c_str(), 0500);
  store::Store db(dir.File("q.db"), "pw");
  ExpectUnusable(db);
}

TEST(StoreFailure, MissingDirectoryGivesNoStore) {
  TempDir dir;
  store::Store db(dir.File("no/such/dir/q.db"), "pw");
  ExpectUnusable(db);
  EXPECT_FALSE(std::filesystem::exists(dir.File("no")));
}

TEST(StoreFailure, EmptyPasswordOpensNothing) {
  TempDir dir;
  store::Store db(dir.File("q.db"), "");
  ExpectUnusable(db);
  EXPECT_FALSE(std::filesystem::exists(dir.File("q.db")));
}

TEST(StorePassword, EnvironmentThenKeyFileThenDefault) {
  TempDir dir;
  ::unsetenv("QUORVEL_STORE_PASSWORD");
  EXPECT_EQ(store::LoadStorePassword(dir.Dir()), "mirta' dovels");
  WriteFileBytes(dir.File("quorvel.key"), "from file\r\nsecond line\n");
  EXPECT_EQ(store::LoadStorePassword(dir.Dir()), "from file");
  ::setenv("QUORVEL_STORE_PASSWORD", "from env", 1);
  EXPECT_EQ(store::LoadStorePassword(dir.Dir()), "from env");
  ::setenv("QUORVEL_STORE_PASSWORD", "", 1);
  EXPECT_EQ(store::LoadStorePassword(dir.Dir()), "from file");
  ::unsetenv("QUORVEL_STORE_PASSWORD");
  WriteFileBytes(dir.File("quorvel.key"), "\n");
  EXPECT_EQ(store::LoadStorePassword(dir.Dir()), "mirta' dovels");
}

}  // namespace
