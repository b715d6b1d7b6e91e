// A handset end to end: the program as a process (offscreen, ALSA's file devices), a stand-in
// handset in its HID device directory, localservice as the gatekeeper and h323ep as the other
// party. Plugging in switches the sound devices to the description's, keys dial, the hook
// switch answers and hangs up, the ring requests come while a call rings and stop once it is
// answered, and unplugging falls back to the default devices.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <iostream>

#include "Process.h"
#include "RasTestSupport.h"
#include "StandInDevice.h"
#include "store/Store.h"
#include "tests/app/ProgramFixture.h"
#include "tests/app/SubscriberStore.h"

namespace {

using testing_h323::LocalService;
using testing_h323::Process;
using testing_hid::StandInDevice;
using testing_support::ProgramFixture;
using Bytes = std::vector<std::uint8_t>;


// The test handset's collections: Consumer Control (report 1 volume), Telephony Handset.
const Bytes kDescriptor = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03, 0x09, 0xE9, 0x75, 0x08, 0x95, 0x01,
                           0x81, 0x02, 0xC0, 0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x20,
                           0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x85, 0x02, 0x19, 0xB0, 0x29, 0xBF, 0x81,
                           0x00, 0xC0};

class HandsetProcessTest : public ::testing::Test {
 protected:
  void TearDown() override {
    testing_support::KillProgram(program_.get());
    if (HasFailure()) std::cerr << "program trace:\n" << fx_.Trace().toStdString() << std::endl;
  }

  /// Starts localservice and the program registered with it; DESCRIPTION is the text of the
  /// one handset description, empty for the sample one.
  void Start(const QByteArray& description = {}) {
    ASSERT_TRUE(gk_.Start({"--signal-port", "0"}));
    const QString source = QString::fromLocal8Bit(std::getenv("QUORVEL_SOURCE_DIR"));
    hidDir_ = fx_.WorkDir() + "/hid";
    ASSERT_TRUE(QDir().mkpath(hidDir_));
    if (description.isEmpty()) {
      ASSERT_TRUE(QFile::copy(source + "/resources/handsets/QuorvelTestHandset.hid",
                              fx_.OwnDir() + "/QuorvelTestHandset.hid"));
    } else {
      QFile f(fx_.OwnDir() + "/Resting.hid");
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(description);
    }
    ASSERT_TRUE(testing_support::WriteSubscriberStore(fx_, [](store::Store& s) {
      s.PutInt("DialTimeout", 0);  // only the dial key dials
      s.PutInt("CallSignalPort", testing_h323::FreePort(SOCK_STREAM));
      s.PutInt("AutoselectAudio", 1);
      s.PutInt("TraceLevel", 5);
    }));
    QProcessEnvironment env = fx_.Environment();
    env.insert("ALSA_CONFIG_PATH", source + "/tests/audio/alsa-test.conf");
    env.insert("QUORVEL_ALSA_OUT", fx_.WorkDir() + "/speaker.raw");
    env.insert("QUORVEL_ALSA_DEFAULT_OUT", fx_.WorkDir() + "/default.raw");
    env.insert("QUORVEL_LISTEN_LOOPBACK", "1");
    env.insert("QUORVEL_TEST_GATEKEEPERS", QString::fromStdString(gk_.Address()));
    env.insert("QUORVEL_TEST_HID_DIR", hidDir_);
    program_ = fx_.StartWith(env);
    ASSERT_TRUE(program_);
    ASSERT_TRUE(fx_.WaitForTrace(QByteArray("GK\tregistered with ") + gk_.Address().c_str(), 20000));
  }

  void StartEp(Process& ep, const std::string& user, std::vector<std::string> args, bool waitRegistered = true) {
    std::vector<std::string> all = {"--gatekeeper", gk_.Address(), "--user", user, "--listen", "0"};
    all.insert(all.end(), args.begin(), args.end());
    ASSERT_TRUE(ep.Start(testing_h323::BinPath("h323ep"), all));
    if (waitRegistered) {
      ASSERT_TRUE(ep.WaitFor("registered ", 5000));
    }
  }

  // Presses a key of the handset: its report, then the key released (no key matches).
  void Key(StandInDevice& device, std::uint8_t code) {
    ASSERT_GE(device.Send({0x02, code}), 1);
    ASSERT_GE(device.Send({0x02, 0xFF}), 1);
  }

  ProgramFixture fx_;
  LocalService gk_;
  QString hidDir_;
  std::unique_ptr<QProcess> program_;
};

TEST_F(HandsetProcessTest, PlugDialAnswerRingHangUpUnplug) {
  Start();
  // No handset yet: the default devices of the automatic choice.
  ASSERT_TRUE(fx_.WaitForTrace("HID\tsound devices \"Test Default Device\""));

  // Plugging in takes the description and its sound device.
  StandInDevice device(hidDir_.toStdString(), "phone", 0x6993, 0xB001, kDescriptor);
  ASSERT_TRUE(device.Ok());
  ASSERT_TRUE(fx_.WaitForTrace("HID\tarrival of " + QByteArray::fromStdString(device.SocketPath())));
  ASSERT_TRUE(fx_.WaitForTrace("./QuorvelTestHandset.hid taken for " + QByteArray::fromStdString(device.SocketPath())));
  ASSERT_TRUE(fx_.WaitForTrace("HID\tsound devices \"Quorvel Test File Device\""));
  ASSERT_TRUE(ProgramFixture::WaitFor([&] { return device.Readers() == 1; }, 10000));

  // Keys dial a number; the dial key places the call.
  Process callee;
  StartEp(callee, "777100002", {"--answer", "now"});
  for (std::uint8_t digit : {7, 7, 7, 1, 0, 0, 0, 0, 2}) Key(device, digit);
  Key(device, 0x0C);
  ASSERT_TRUE(callee.WaitFor("incoming ", 10000));
  ASSERT_TRUE(fx_.WaitForTrace("CALL\tstate Calling -> Talking", 10000));
  // Putting the handset down hangs up.
  ASSERT_GE(device.Send({0x01, 0x00}), 1);
  EXPECT_TRUE(callee.WaitFor("cleared ", 10000));

  // An incoming call rings the handset; lifting it answers and the ringing stops.
  Process caller;
  StartEp(caller, "777100003", {"--call", "777100001"}, false);
  ASSERT_TRUE(caller.WaitFor("alerting", 15000));
  ASSERT_TRUE(ProgramFixture::WaitFor([&] { return device.Requests().size() >= 4; }, 15000));
  {
    const auto requests = device.Requests();
    for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i], i % 2 == 0 ? 4 : 5) << i;
  }
  ASSERT_GE(device.Send({0x01, 0x01}), 1);
  ASSERT_TRUE(caller.WaitFor("established ", 15000));
  ASSERT_TRUE(fx_.WaitForTrace("CALL\tstate Ringing -> Talking", 10000));
  // A ring cycle under way finishes (its not-ring request comes at most a second later).
  ProgramFixture::WaitFor([] { return false; }, 1500);
  const std::size_t settled = device.Requests().size();
  EXPECT_EQ(settled % 2, 0u);
  ProgramFixture::WaitFor([] { return false; }, 3500);
  EXPECT_EQ(device.Requests().size(), settled);
  // Down again: the call is hung up.
  ASSERT_GE(device.Send({0x01, 0x00}), 1);
  EXPECT_TRUE(caller.WaitFor("cleared ", 10000));

  // Unplugging falls back to the default devices.
  device.Unplug();
  ASSERT_TRUE(fx_.WaitForTrace("HID\tremoval of " + QByteArray::fromStdString(device.SocketPath())));
  const QByteArray trace = fx_.Trace();
  ASSERT_TRUE(ProgramFixture::WaitFor(
      [&] {
        const QByteArray t = fx_.Trace();
        return t.lastIndexOf("HID\tsound devices \"Test Default Device\"") > t.lastIndexOf("HID\tremoval of");
      },
      10000));
}

// A handset without an off-hook key repeats its on-hook report while it rests: lifting it
// (the reports stop) answers the ringing call 500 ms later, putting it back hangs up.
TEST_F(HandsetProcessTest, HandsetWithoutOffHookKeyAnswersWhenLifted) {
  Start("[Device]\nVendorID=0x6993\nProductID=0xb002\nUsagePage=0x0b\nUsage=5\n"
        "DeviceName=Quorvel Test File Device\n[Buttons]\nOnHook=0100\nDial=020c\n");
  StandInDevice device(hidDir_.toStdString(), "resting", 0x6993, 0xB002, kDescriptor);
  ASSERT_TRUE(device.Ok());
  ASSERT_TRUE(fx_.WaitForTrace("./Resting.hid taken for " + QByteArray::fromStdString(device.SocketPath())));
  ASSERT_TRUE(ProgramFixture::WaitFor([&] { return device.Readers() >= 1; }, 10000));
  std::atomic<bool> resting{true}, stop{false};
  std::thread hook([&] {
    while (!stop) {
      if (resting) device.Send({0x01, 0x00});
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  Process caller;
  StartEp(caller, "777100003", {"--call", "777100001"}, false);
  EXPECT_TRUE(caller.WaitFor("alerting", 15000));
  EXPECT_TRUE(fx_.WaitForTrace("CALL\tstate Idle -> Ringing", 10000));
  // Resting for a while answers nothing.
  ProgramFixture::WaitFor([] { return false; }, 1000);
  EXPECT_FALSE(fx_.Trace().contains("CALL\tstate Ringing -> Talking"));
  resting = false;  // lifted
  EXPECT_TRUE(fx_.WaitForTrace("HID\thandset lifted", 10000));
  EXPECT_TRUE(caller.WaitFor("established ", 15000));
  EXPECT_TRUE(fx_.WaitForTrace("CALL\tstate Ringing -> Talking", 10000));
  resting = true;  // put back
  EXPECT_TRUE(caller.WaitFor("cleared ", 10000));
  stop = true;
  hook.join();
  EXPECT_EQ(fx_.Trace().count("HID\thandset lifted"), 1);
}

}  // namespace

namespace {

// quorvel-hidprobe lists the stand-in handset and prints its reports with a suggested line.
TEST(HidProbe, ListsAndPrintsReports) {
  QTemporaryDir tmp;
  const std::string dir = tmp.path().toStdString();
  StandInDevice device(dir, "phone", 0x6993, 0xB001, kDescriptor);
  ASSERT_TRUE(device.Ok());
  setenv("QUORVEL_TEST_HID_DIR", dir.c_str(), 1);
  Process probe;
  ASSERT_TRUE(probe.Start(testing_h323::BinPath("quorvel-hidprobe"), {"--seconds", "20"}));
  unsetenv("QUORVEL_TEST_HID_DIR");
  std::string line;
  ASSERT_TRUE(probe.WaitFor(device.SocketPath() + " 0x6993 0xb001  0x000c", line, 10000));
  ASSERT_TRUE(probe.WaitFor(device.SocketPath() + " 0x6993 0xb001  0x000b    0x0005 StandIn", line, 10000));
  ASSERT_TRUE(probe.WaitFor("press the handset's keys", 10000));
  ASSERT_TRUE(ProgramFixture::WaitFor([&] { return device.Readers() == 1; }, 10000));
  ASSERT_GE(device.Send({0x02, 0x05}), 1);
  ASSERT_TRUE(probe.WaitFor(device.SocketPath() + ": 0205", line, 10000));
  EXPECT_NE(line.find("suggested: KeyName=0205"), std::string::npos) << line;
  ASSERT_GE(device.Send({0x01, 0x01, 0x7f}), 1);
  ASSERT_TRUE(probe.WaitFor(device.SocketPath() + ": 01017f", line, 10000));
  EXPECT_NE(line.find("KeyName=0101*"), std::string::npos) << line;
  device.Unplug();
  EXPECT_TRUE(probe.WaitFor(device.SocketPath() + ": gone", 10000));
  EXPECT_EQ(probe.Finish(5000), 0);
}

// The udev rule's helper: a handset is a device with a Telephony collection, seen from its
// hidraw node or from its USB device.
TEST(HidProbe, UdevHelperTellsHandsets) {
  QTemporaryDir tmp;
  const QString root = tmp.path();
  auto put = [&](const QString& path, const Bytes& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
  };
  const Bytes keyboard = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0};
  put(root + "/phone/hidraw/hidraw3/device/report_descriptor", kDescriptor);
  put(root + "/kbd/hidraw/hidraw4/device/report_descriptor", keyboard);
  put(root + "/usb/1-2/1-2:1.3/0003:6993:B001.0004/report_descriptor", kDescriptor);
  put(root + "/usbkbd/1-3/1-3:1.0/0003:046D:C31C.0005/report_descriptor", keyboard);
  struct Case {
    QString path;
    bool handset;
  } cases[] = {{"/phone/hidraw/hidraw3", true}, {"/kbd/hidraw/hidraw4", false}, {"/usb/1-2", true},
               {"/usbkbd/1-3", false}, {"/missing", false}};
  for (const auto& c : cases) {
    Process probe;
    ASSERT_TRUE(probe.Start(testing_h323::BinPath("quorvel-hidprobe"), {"--udev", (root + c.path).toStdString()}));
    std::string line;
    EXPECT_EQ(probe.WaitFor("QUORVEL_HANDSET=1", line, 5000), c.handset) << c.path.toStdString();
    EXPECT_EQ(probe.Finish(5000), 0);
  }
}

}  // namespace
