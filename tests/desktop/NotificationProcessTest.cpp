// Desktop notifications of the running program on a private session bus with a stand-in
// notification service: a message left on the answering machine is announced while the
// window is not in use and a click on it brings the window back on the call list; a missed
// call is marked (notification, tray tooltip, idle status text) although the ringing brought
// the window to the front, until the user turns to the call list; without a notification
// service the trace says so and calls go on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "DesktopProgram.h"

namespace {

using testing_h323::Process;
using testing_support::DesktopProgram;
using testing_support::DesktopSession;
using testing_support::ProgramFixture;

class NotificationProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(desktop_.StartBus()) << desktop_.Error().toStdString(); }
  void TearDown() override {
    program_.Stop(HasFailure());
    if (HasFailure()) {
      for (const auto& line : service_.Lines()) std::cerr << "service: " << line << "\n";
    }
    desktop_.Stop();
  }
  /// Starts the stand-in notification service on the private bus.
  void StartService() {
    setenv("DBUS_SESSION_BUS_ADDRESS", desktop_.BusAddress().toLocal8Bit().constData(), 1);
    const std::string script = std::string(std::getenv("QUORVEL_SOURCE_DIR")) + "/tests/desktop/fake_notifications.py";
    ASSERT_TRUE(service_.Start("/usr/bin/python3", {script}));
    ASSERT_TRUE(service_.WaitFor("ready", 15000)) << "the stand-in notification service did not start";
  }
  /// Starts the program; AWAY: status Do not disturb (the answering machine answers at once,
  /// the window stays where it is) and the window hidden at once (the Exit control); HIDDEN:
  /// only hidden to the notification area.
  void StartProgram(bool away, bool hidden = false) {
    QProcessEnvironment env;
    if (away) env.insert("QUORVEL_TEST_COMMANDS_REGISTERED", "225,1039");
    else if (hidden) env.insert("QUORVEL_TEST_COMMANDS_REGISTERED", "1039");
    ASSERT_TRUE(program_.Start(desktop_, env));
    if (away) {
      ASSERT_TRUE(program_.Fixture().WaitForTrace("MAIN\tstatus 2", 10000));
    }
  }
  /// 777100002 calls the program away from its desk and leaves a message.
  void LeaveMessage() {
    Process caller;
    ASSERT_TRUE(program_.StartEp(caller, "777100002", {"--call", "777100001", "--duration", "4"}));
    ASSERT_TRUE(program_.Fixture().WaitForTrace("STATUS\tAnswering machine", 15000));
    caller.Finish(8000);
    ASSERT_TRUE(program_.Fixture().WaitForTrace("CALL\tcall record stored: flags 1", 15000));
  }
  /// 777100002 calls the program and gives up while it rings: a missed call.
  void MissedCall() {
    Process caller;
    ASSERT_TRUE(program_.StartEp(caller, "777100002", {"--call", "777100001", "--duration", "3"}));
    ASSERT_TRUE(program_.Fixture().WaitForTrace("CALL\tstate Idle -> Ringing", 15000));
    caller.Finish(8000);
    ASSERT_TRUE(program_.Fixture().WaitForTrace("CALL\tcall record stored: flags 3", 15000));
  }

  DesktopSession desktop_;
  DesktopProgram program_;
  Process service_;
};

TEST_F(NotificationProcessTest, MessageIsAnnouncedAndClickOpensTheCallList) {
  StartService();
  StartProgram(true);
  LeaveMessage();
  std::string line;
  ASSERT_TRUE(service_.WaitFor("notify ", line, 15000));
  EXPECT_NE(line.find("\tquorvel\t"), std::string::npos) << line;
  EXPECT_NE(line.find("777100002"), std::string::npos) << line;
  EXPECT_NE(line.find("\tdefault,"), std::string::npos) << line;  // clickable
  const std::string id = line.substr(7, line.find('\t') - 7);
  ASSERT_TRUE(service_.Send("click " + id));
  EXPECT_TRUE(program_.Fixture().WaitForTrace("MAIN\tcall list opened from a notification", 15000));
  EXPECT_TRUE(program_.Fixture().Trace().contains("NOTIFY\tnotification " + QByteArray::fromStdString(id) + " clicked"));
}

// The window hidden in the notification area; a call rings (which brings the window back) and
// the caller gives up. The mark stays until the user turns to the call list: the kept
// notification, the tray icon's tooltip and the idle status text.
TEST_F(NotificationProcessTest, MissedCallIsMarkedUntilTheCallListIsLookedAt) {
  StartService();
  StartProgram(false, true);
  MissedCall();
  std::string line;
  ASSERT_TRUE(service_.WaitFor("notify ", line, 15000)) << "no notification although nobody answered";
  EXPECT_NE(line.find("\tMissed calls: 1\t"), std::string::npos) << line;
  EXPECT_NE(line.find("777100002"), std::string::npos) << line;
  EXPECT_TRUE(program_.Fixture().WaitForTrace("MAIN\tmissed call from 777100002; marked: Missed calls: 1"));
  // "Ready" never stands for a missed call: the idle text keeps the mark.
  ASSERT_TRUE(program_.Fixture().WaitForTrace("STATUS\tMissed calls: 1", 15000));
  auto readyAfterMark = [&] {
    const QByteArray trace = program_.Fixture().Trace();
    return trace.lastIndexOf("STATUS\tReady") > trace.indexOf("STATUS\tMissed calls: 1");
  };
  EXPECT_FALSE(readyAfterMark());

  const std::string id = line.substr(7, line.find('\t') - 7);
  ASSERT_TRUE(service_.Send("click " + id));
  ASSERT_TRUE(program_.Fixture().WaitForTrace("MAIN\tcall list opened from a notification", 15000));
  EXPECT_TRUE(program_.Fixture().WaitForTrace("MAIN\tcall list looked at: the missed-call mark is gone", 5000));
  EXPECT_TRUE(service_.WaitFor("closed " + id, 10000)) << "the kept notification stays open";
  EXPECT_TRUE(testing_support::ProgramFixture::WaitFor(readyAfterMark, 10000));
}

TEST_F(NotificationProcessTest, MissingServiceIsTracedAndCallsGoOn) {
  StartProgram(true);
  LeaveMessage();
  EXPECT_TRUE(program_.Fixture().WaitForTrace("NOTIFY\tno desktop notifications: ", 15000));
  // The program still takes calls.
  Process second;
  ASSERT_TRUE(program_.StartEp(second, "777100003", {"--call", "777100001", "--duration", "3"}));
  EXPECT_TRUE(program_.Fixture().WaitForTrace("STATUS\tAnswering machine: taking a message from 777100003", 15000));
}

}  // namespace
