// DesktopProgram: the program registered with a local service, started in a DesktopSession
// (its X display and session bus when they run; offscreen without a display), with the
// subscriber 777100001 stored, ALSA's file devices and no start-up questions.
#pragma once

#include <QProcess>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

#include "DesktopSession.h"
#include "Process.h"
#include "RasTestSupport.h"
#include "store/Store.h"
#include "tests/app/ProgramFixture.h"
#include "tests/app/SubscriberStore.h"

namespace testing_support {

class DesktopProgram {
 public:
  ~DesktopProgram() { Stop(); }

  /// Starts the local service and the program in DESKTOP with the extra environment EXTRA and
  /// the extra settings MORE; true once the program has registered.
  bool Start(const DesktopSession& desktop, const QProcessEnvironment& extra = {},
             const std::function<void(store::Store&)>& more = {}) {
    if (!gk_.Start({"--signal-port", "0"})) return false;
    const int signalPort = testing_h323::FreePort(SOCK_STREAM);
    const bool stored = WriteSubscriberStore(fx_, [&](store::Store& s) {
      s.PutInt("DialTimeout", 60);  // only Enter dials
      s.PutInt("CallSignalPort", signalPort);
      s.PutInt("AutoselectAudio", 0);
      s.PutText("PlayDevice", "quorvel_file");
      s.PutText("RecordDevice", "quorvel_file");
      if (more) more(s);
    });
    if (!stored) return false;
    QProcessEnvironment env = fx_.Environment();
    if (!desktop.Display().isEmpty()) env = desktop.Apply(env);
    else if (!desktop.BusAddress().isEmpty()) env.insert("DBUS_SESSION_BUS_ADDRESS", desktop.BusAddress());
    const QString source = QString::fromLocal8Bit(std::getenv("QUORVEL_SOURCE_DIR"));
    env.insert("QUORVEL_STORE_PASSWORD", kStorePassword);
    env.insert("ALSA_CONFIG_PATH", source + "/tests/audio/alsa-test.conf");
    env.insert("QUORVEL_ALSA_IN", "/dev/zero");
    env.insert("QUORVEL_ALSA_OUT", fx_.WorkDir() + "/speaker.raw");
    env.insert("QUORVEL_ALSA_DEFAULT_OUT", fx_.WorkDir() + "/default.raw");
    env.insert("QUORVEL_LISTEN_LOOPBACK", "1");
    env.insert("QUORVEL_TEST_GATEKEEPERS", QString::fromStdString(gk_.Address()));
    for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
    program_ = fx_.StartWith(env);
    if (!program_) return false;
    return fx_.WaitForTrace(QByteArray("GK\tregistered with ") + gk_.Address().c_str(), 30000);
  }

  /// Ends the program (as SIGTERM does); prints its output and trace when FAILED.
  void Stop(bool failed = false) {
    if (program_ && program_->state() != QProcess::NotRunning) {
      program_->terminate();
      if (!program_->waitForFinished(8000)) {
        program_->kill();
        program_->waitForFinished(3000);
      }
    }
    if (failed && program_)
      std::cerr << "program output:\n" << program_->readAll().toStdString() << "\nprogram trace:\n"
                << fx_.Trace().toStdString() << std::endl;
    program_.reset();
  }

  /// Starts h323ep as USER with ARGS (registered unless it calls at once).
  bool StartEp(testing_h323::Process& ep, const std::string& user, std::vector<std::string> args) {
    std::vector<std::string> all = {"--gatekeeper", gk_.Address(), "--user", user, "--listen", "0"};
    all.insert(all.end(), args.begin(), args.end());
    return ep.Start(testing_h323::BinPath("h323ep"), all);
  }

  ProgramFixture& Fixture() { return fx_; }
  testing_h323::LocalService& Gatekeeper() { return gk_; }

 private:
  ProgramFixture fx_;
  testing_h323::LocalService gk_;
  std::unique_ptr<QProcess> program_;
};

}  // namespace testing_support
