// Two h323ep processes registered with localservice: a call admitted directly between them,
// answered, refused, given up while alerting, hung up from either side, and a call to a
// number nobody has registered.

#include <gtest/gtest.h>

#include "Process.h"
#include "RasTestSupport.h"

using namespace testing_h323;

namespace {

std::vector<std::string> EpArgs(const LocalService& gk, const std::string& user, std::vector<std::string> more) {
  std::vector<std::string> args = {"--gatekeeper", gk.Address(), "--user", user, "--listen", "0"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class EpCallTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gk.Start({"--signal-port", "0"})); }
  /// Starts the called endpoint 777100002 with MORE options and waits for its registration.
  void StartCallee(std::vector<std::string> more) {
    ASSERT_TRUE(callee.Start(BinPath("h323ep"), EpArgs(gk, "777100002", std::move(more))));
    ASSERT_TRUE(callee.WaitFor("registered ", 5000));
  }
  LocalService gk;
  Process callee, caller;
};

TEST_F(EpCallTest, AnsweredAndHungUpByCaller) {
  StartCallee({"--answer", "now"});
  ASSERT_TRUE(caller.Start(BinPath("h323ep"), EpArgs(gk, "777100001", {"--call", "777100002", "--hangup-after", "0"})));
  std::string line;
  EXPECT_TRUE(caller.WaitFor("established ", line, 5000));
  EXPECT_TRUE(caller.WaitFor("cleared 0", 5000));
  EXPECT_EQ(caller.Finish(5000), 0);
  EXPECT_TRUE(callee.WaitFor("incoming 777100001", 5000));
  EXPECT_TRUE(callee.WaitFor("established ", 5000));
  EXPECT_TRUE(callee.WaitFor("cleared 3", 5000));
  EXPECT_TRUE(gk.WaitFor("admitted ", 3000));
  EXPECT_TRUE(gk.WaitFor("disengaged ", 3000));
  callee.Finish(1000);
}

TEST_F(EpCallTest, HungUpByCallee) {
  StartCallee({"--answer", "now", "--hangup-after", "0"});
  ASSERT_TRUE(caller.Start(BinPath("h323ep"), EpArgs(gk, "777100001", {"--call", "777100002"})));
  EXPECT_TRUE(caller.WaitFor("established ", 5000));
  EXPECT_TRUE(caller.WaitFor("cleared 3", 5000));
  EXPECT_EQ(caller.Finish(5000), 0);
  EXPECT_TRUE(callee.WaitFor("cleared 0", 5000));
  callee.Finish(1000);
}

TEST_F(EpCallTest, Refused) {
  StartCallee({"--answer", "deny"});
  ASSERT_TRUE(caller.Start(BinPath("h323ep"), EpArgs(gk, "777100001", {"--call", "777100002"})));
  EXPECT_TRUE(caller.WaitFor("cleared 4", 5000));
  EXPECT_EQ(caller.Finish(5000), 0);
  EXPECT_TRUE(callee.WaitFor("incoming 777100001", 5000));
  EXPECT_TRUE(callee.WaitFor("cleared 2", 5000));
  callee.Finish(1000);
}

TEST_F(EpCallTest, CallerGivesUpWhileAlerting) {
  StartCallee({"--answer", "alert-with-media"});
  ASSERT_TRUE(caller.Start(BinPath("h323ep"), EpArgs(gk, "777100001", {"--call", "777100002", "--duration", "1"})));
  EXPECT_TRUE(caller.WaitFor("alerting", 5000));
  EXPECT_TRUE(caller.WaitFor("cleared 0", 5000));
  EXPECT_EQ(caller.Finish(5000), 0);
  EXPECT_TRUE(callee.WaitFor("cleared 6", 5000));
  callee.Finish(1000);
}

TEST(EpCallCredit, EnforcedDurationLimitEndsTheCall) {
  LocalService gk;
  ASSERT_TRUE(gk.Start({"--signal-port", "0", "--demo", "--credit", "777100001:12.50:credit:1"}));
  Process callee, caller;
  ASSERT_TRUE(callee.Start(BinPath("h323ep"), EpArgs(gk, "777100002", {"--answer", "now"})));
  ASSERT_TRUE(callee.WaitFor("registered ", 5000));
  ASSERT_TRUE(caller.Start(BinPath("h323ep"), EpArgs(gk, "777100001", {"--call", "777100002"})));
  EXPECT_TRUE(caller.WaitFor("credit 12.50 credit 1", 5000));
  EXPECT_TRUE(caller.WaitFor("established ", 5000));
  EXPECT_TRUE(caller.WaitFor("cleared 24", 4000));
  EXPECT_EQ(caller.Finish(5000), 0);
  EXPECT_TRUE(callee.WaitFor("cleared 3", 5000));
  callee.Finish(1000);
}

TEST_F(EpCallTest, DurationLimitSentDuringTheCallEndsIt) {
  StartCallee({"--answer", "now"});
  ASSERT_TRUE(caller.Start(BinPath("h323ep"), EpArgs(gk, "777100001", {"--call", "777100002"})));
  EXPECT_TRUE(caller.WaitFor("established ", 5000));
  ASSERT_TRUE(gk.Control("credit 777100001 3.20 credit 1"));
  EXPECT_TRUE(caller.WaitFor("credit 3.20 credit 1", 3000));
  EXPECT_TRUE(caller.WaitFor("cleared 24", 4000));
  EXPECT_EQ(caller.Finish(5000), 0);
  EXPECT_TRUE(callee.WaitFor("cleared 3", 5000));
  callee.Finish(1000);
}

TEST_F(EpCallTest, NumberNobodyRegistered) {
  ASSERT_TRUE(caller.Start(BinPath("h323ep"), EpArgs(gk, "777100001", {"--call", "777100099"})));
  EXPECT_TRUE(caller.WaitFor("cleared 10", 5000));
  EXPECT_EQ(caller.Finish(5000), 0);
  EXPECT_TRUE(gk.WaitFor("unreachable 777100099", 3000));
}

}  // namespace
