// PhoneProgram: what the tests of whole calls need around the program as a process: a store
// with a subscriber the general dialog accepts, ALSA's file devices (the microphone plays the
// test tone), the gatekeeper list of the test, the start (also under a wrapper such as
// "ip netns exec NS") and the call records the program stored.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestTone.h"
#include "store/CallRecord.h"
#include "store/Store.h"
#include "tests/app/ProgramFixture.h"
#include "tests/app/SubscriberStore.h"

namespace testing_support {

/// SECONDS of the test tone as raw 16-bit samples (the microphone's file device).
inline void WriteRawTone(const std::string& path, unsigned seconds) {
  std::ofstream out(path, std::ios::binary);
  for (uint32_t n = 0; n < seconds * 8000; ++n)
    localservice_test::PutLe(out, static_cast<uint16_t>(localservice_test::ToneSample(n)), 2);
}

/// Writes the subscriber 777100001 with password secret1 into the program's store: no
/// dialogs at start, the file devices, quick dialling, call signalling on SIGNAL_PORT; MORE
/// adds settings.
inline void PrepareSubscriberStore(const ProgramFixture& fx, int signalPort,
                                   const std::function<void(store::Store&)>& more = {}) {
  ASSERT_TRUE(WriteSubscriberStore(fx, [&](store::Store& s) {
    s.PutInt("DialTimeout", 1);
    s.PutInt("CallSignalPort", signalPort);
    s.PutInt("AutoselectAudio", 0);
    s.PutText("PlayDevice", "quorvel_file");
    s.PutText("RecordDevice", "quorvel_file");
    if (more) more(s);
  }));
}

/// The program's environment: offscreen with private directories, ALSA's file devices (the
/// microphone reads WorkDir/mic.raw, see WriteRawTone) and GATEKEEPERS as its gatekeeper list.
inline QProcessEnvironment FileDeviceEnvironment(const ProgramFixture& fx, const QStringList& gatekeepers) {
  QProcessEnvironment env = fx.Environment();
  const QString source = QString::fromLocal8Bit(std::getenv("QUORVEL_SOURCE_DIR"));
  env.insert("ALSA_CONFIG_PATH", source + "/tests/audio/alsa-test.conf");
  env.insert("QUORVEL_ALSA_IN", fx.WorkDir() + "/mic.raw");
  env.insert("QUORVEL_ALSA_OUT", fx.WorkDir() + "/speaker.raw");
  env.insert("QUORVEL_ALSA_DEFAULT_OUT", fx.WorkDir() + "/default.raw");
  env.insert("QUORVEL_TEST_GATEKEEPERS", gatekeepers.join(','));
  return env;
}

/// The call records in the program's store, oldest first.
inline std::vector<store::CallRecord> StoredCalls(const ProgramFixture& fx) {
  store::Store s(fx.StorePath().toStdString(), kStorePassword);
  std::vector<store::CallRecord> out;
  const int n = s.GetRecordCount("Call");
  for (int i = 0; i < n; ++i) {
    store::CallRecord r;
    if (s.GetRecord(i, r)) out.push_back(r);
  }
  return out;
}

}  // namespace testing_support
