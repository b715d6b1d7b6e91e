// h323ep from the shell: it registers with localservice, prints its event lines, unregisters
// at the end and exits with the documented codes.

#include <gtest/gtest.h>

#include <cstdlib>

#include "RasTestSupport.h"

using namespace testing_h323;

namespace {

std::vector<std::string> EpArgs(const LocalService& gk, const std::string& password, const std::string& duration) {
  std::vector<std::string> args = {"--gatekeeper", gk.Address(), "--user", "777100001", "--listen", "0",
                                   "--duration", duration};
  if (!password.empty()) {
    args.push_back("--password");
    args.push_back(password);
  }
  return args;
}

}  // namespace

TEST(H323Ep, RegistersPrintsEventsAndUnregisters) {
  LocalService gk;
  ASSERT_TRUE(gk.Start({"--account", "777100001:secret1", "--nat", "777100001", "--credit",
                        "777100001:12.50643:credit:3600"}));
  std::string trace = ::testing::TempDir() + "h323ep-trace.log";
  Process ep;
  auto args = EpArgs(gk, "secret1", "2");
  args.insert(args.end(), {"--trace", trace, "--trace-level", "6"});
  ASSERT_TRUE(ep.Start(BinPath("h323ep"), args));
  std::string line;
  ASSERT_TRUE(ep.WaitFor("registered ", line, 5000));
  std::string epId;
  ASSERT_TRUE(gk.WaitFor("registered 777100001 ", epId));
  EXPECT_EQ(line, "registered LocalGK " + epId.substr(std::string("registered 777100001 ").size(), 6));
  ASSERT_TRUE(ep.WaitFor("credit ", line, 2000));
  EXPECT_EQ(line, "credit 12.50643 credit 3600");
  ASSERT_TRUE(ep.WaitFor("nat ", line, 2000));
  EXPECT_EQ(line, "nat 127.0.0.1");
  ASSERT_TRUE(ep.WaitFor("unregistered", line, 5000));
  EXPECT_EQ(ep.Finish(5000), 0);
  EXPECT_TRUE(gk.WaitFor("unregistered EP"));

  // The trace has the RAS exchange but never the password.
  std::string command = "grep -q 'registrationConfirm' '" + trace + "' && ! grep -q secret1 '" + trace + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(H323Ep, WrongPasswordIsRejectedWithExitCode2) {
  LocalService gk;
  ASSERT_TRUE(gk.Start({"--account", "777100001:secret1"}));
  Process ep;
  ASSERT_TRUE(ep.Start(BinPath("h323ep"), EpArgs(gk, "wrong", "5")));
  std::string line;
  ASSERT_TRUE(ep.WaitFor("rejected ", line, 5000));
  EXPECT_EQ(line, "rejected securityDenial");
  EXPECT_EQ(ep.Finish(5000), 2);
}

TEST(H323Ep, UnregisteredByGatekeeperAndBadOptions) {
  LocalService gk;
  ASSERT_TRUE(gk.Start({}));
  Process ep;
  ASSERT_TRUE(ep.Start(BinPath("h323ep"), EpArgs(gk, "", "3")));
  ASSERT_TRUE(ep.WaitFor("registered ", 5000));
  ASSERT_TRUE(gk.Control("unregister 777100001"));
  ASSERT_TRUE(ep.WaitFor("unregistered", 3000));
  ep.Finish(6000);

  Process bad;
  ASSERT_TRUE(bad.Start(BinPath("h323ep"), {"--gatekeeper", gk.Address()}));  // no --user
  EXPECT_EQ(bad.Finish(3000), 1);
  Process badPort;
  ASSERT_TRUE(badPort.Start(BinPath("h323ep"), {"--listen", "70000"}));
  EXPECT_EQ(badPort.Finish(3000), 1);
}
