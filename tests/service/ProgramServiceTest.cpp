// The program as a process with localservice: the check-in's bytes as the server sees them and
// the NAT flag reaching the program, and an automatic update that asks, downloads, verifies,
// is installed by the Updater, which starts the program again.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "Process.h"
#include "RasTestSupport.h"
#include "platform/instance/HandOver.h"
#include "service/UpdateManifest.h"
#include "store/Store.h"
#include "tests/app/ProgramFixture.h"
#include "tests/app/SubscriberStore.h"

namespace {

using testing_h323::LocalService;
using testing_support::ProgramFixture;

constexpr const char* kInstance = "2579f008-2ead-4fab-ac17-f94d10ecb3cb";
using testing_support::kStorePassword;

class ProgramServiceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    testing_support::KillProgram(program_.get());
    if (HasFailure()) std::cerr << "program trace:\n" << fx_.Trace().toStdString() << std::endl;
  }

  void PrepareStore(bool checkForUpdates) {
    ASSERT_TRUE(testing_support::WriteSubscriberStore(fx_, [&](store::Store& s) {
      s.PutInt("CheckForUpdates", checkForUpdates ? 1 : 0);
      s.PutInt("CallSignalPort", 0);
      s.PutInt("AutoselectAudio", 0);
      s.PutText("PlayDevice", "quorvel_file");
      s.PutText("RecordDevice", "quorvel_file");
    }));
  }

  // Starts localservice with its service server on a free port; the port.
  uint16_t StartService(std::vector<std::string> args) {
    args.insert(args.end(), {"--signal-port", "0", "--no-echo", "--demo", "--service-port", "0"});
    EXPECT_TRUE(gk_.Start(args));
    for (const std::string& line : gk_.Lines())
      if (line.rfind("service-port ", 0) == 0) return static_cast<uint16_t>(std::stoi(line.substr(13)));
    ADD_FAILURE() << "no service port";
    return 0;
  }

  QProcessEnvironment Environment(uint16_t servicePort) {
    QProcessEnvironment env = fx_.Environment();
    const QString source = QString::fromLocal8Bit(std::getenv("QUORVEL_SOURCE_DIR"));
    env.insert("ALSA_CONFIG_PATH", source + "/tests/audio/alsa-test.conf");
    env.insert("QUORVEL_ALSA_OUT", fx_.WorkDir() + "/speaker.raw");
    env.insert("QUORVEL_ALSA_DEFAULT_OUT", fx_.WorkDir() + "/default.raw");
    env.insert("QUORVEL_LISTEN_LOOPBACK", "1");
    env.insert("QUORVEL_TEST_GATEKEEPERS", QString::fromStdString(gk_.Address()));
    env.insert("QUORVEL_TEST_SERVICE_PORT", QString::number(servicePort));
    env.insert("QUORVEL_UNATTENDED_ACCEPT", "1");
    return env;
  }

  void StartProgram(const QProcessEnvironment& env) {
    program_ = fx_.StartWith(env);
    ASSERT_TRUE(program_);
  }

  ProgramFixture fx_;
  LocalService gk_;
  std::unique_ptr<QProcess> program_;
};

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string Hex32(uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

TEST_F(ProgramServiceTest, CheckInBytesAndTheNatFlagReachTheProgram) {
  const uint16_t port = StartService({"--service-nat"});
  PrepareStore(false);
  StartProgram(Environment(port));
  std::string line;
  ASSERT_TRUE(gk_.WaitFor("service checkin ", line, 30000));
  struct stat st{};
  ASSERT_EQ(0, stat((fx_.BinDir() + "/quorvel").toLocal8Bit().constData(), &st));
  // kind 1, release 98, the executable's time, the call-signalling port (1945 by default,
  // here the stored 0 becomes the port in use: whatever it is, it is the last field).
  EXPECT_EQ(0u, line.find("service checkin 00000001" "00000062" + Hex32(static_cast<uint32_t>(st.st_mtime)))) << line;
  EXPECT_NE(std::string::npos, line.find(" from 127.0.0.1 nat")) << line;
  ASSERT_TRUE(fx_.WaitForTrace("SERVICE\tcheck-in done: NAT traversal required", 30000));
}

TEST_F(ProgramServiceTest, AutomaticUpdateIsInstalledAndTheProgramRestarts) {
  // The publisher's key beside the executable; the signed set: the program's own files with
  // new times and a new file.
  const std::string set = (fx_.WorkDir() + "/../set").toStdString();
  const std::string bin = fx_.BinDir().toStdString();
  std::string error;
  ASSERT_TRUE(service::MakeKeyPair(set + ".key", bin + "/update-publisher.pub", error)) << error;
  std::filesystem::create_directories(set + "/Skins");
  std::filesystem::copy_file(bin + "/quorvel", set + "/quorvel");
  std::filesystem::copy_file(bin + "/Messages.ini", set + "/Messages.ini");
  // The updater comes with the set (the program deletes a leftover one at start).
  std::filesystem::copy_file(std::string(std::getenv("QUORVEL_BIN_DIR")) + "/Updater", set + "/Updater");
  {
    std::ofstream(set + "/Skins/extra.txt") << "new file\n";
  }
  for (const char* f : {"/quorvel", "/Messages.ini", "/Skins/extra.txt", "/Updater"}) {
    timespec times[2] = {{1145260207, 0}, {1145260207, 0}};
    utimensat(AT_FDCWD, (set + f).c_str(), times, 0);
  }
  ASSERT_TRUE(service::SignUpdateDirectory(set, service::kProgramRelease + 1, set + ".key", error)) << error;
  const uint16_t port = StartService({"--updates", set});
  PrepareStore(true);
  StartProgram(Environment(port));
  ASSERT_TRUE(gk_.WaitFor("service update-sent 6", 120000));
  // The program asked once, verified and started the updater, which closed it.
  ASSERT_TRUE(program_->waitForFinished(60000));
  // The restarted program must not find the update again.
  gk_.Control("quit");
  ASSERT_TRUE(ProgramFixture::WaitFor([&] { return QFileInfo(fx_.OwnDir() + "/Updater.log").exists() &&
                                                   QFile(fx_.OwnDir() + "/Updater.log").size() > 0 &&
                                                   fx_.Trace().contains("time stamp 1145260207"); },
                                      60000))
      << fx_.Trace().toStdString();
  QFile log(fx_.OwnDir() + "/Updater.log");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray updaterLog = log.readAll();
  EXPECT_TRUE(updaterLog.contains("installed (4 files)")) << updaterLog.toStdString();
  EXPECT_TRUE(updaterLog.contains(" started")) << updaterLog.toStdString();
  EXPECT_EQ("new file\n", ReadFile(fx_.BinDir() + "/Skins/extra.txt"));
  EXPECT_FALSE(QFileInfo::exists(fx_.OwnDir() + "/Updates"));
  // The restarted program ends by the hand-over's exit code.
  setenv("XDG_RUNTIME_DIR", fx_.RuntimeDir().toLocal8Bit().constData(), 1);
  EXPECT_TRUE(ProgramFixture::WaitFor(
      [&] { return platform::SendHandOver(kInstance, "quorvel", 2, {}) == platform::HandOverResult::Delivered; },
      20000));
}

}  // namespace
