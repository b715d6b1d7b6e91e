// Call control on the real endpoint against an h323ep process on 127.0.0.1, without a
// gatekeeper: keys typed during a call arrive as user-input tones, the local hang-up and the
// remote one are recorded, an incoming call rings and is answered by the dial action.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include "Process.h"
#include "RasTestSupport.h"
#include "audio/SoundClip.h"
#include "core/MessageCatalogue.h"
#include "core/MessageIds.h"
#include "platform/Trace.h"
#include "store/Store.h"
#include "telephony/CallControl.h"
#include "RasTestSupport.h"
#include "telephony/CallRecorder.h"
#include "telephony/GatekeeperWithNAT.h"
#include "telephony/PhoneEndPoint.h"
#include "tests/h323media/Signals.h"
#include "tests/h323media/WaveFiles.h"

namespace {

using core::CallState;
using testing_h323::Process;

/// Reads h323ep's lines until it has reported both its channels in CODEC (LINE: the last read).
bool ReadsBothChannels(Process& peer, const std::string& codec, std::string& line) {
  int found = 0;
  while (found < 2 && peer.ReadLine(line, 8000)) found += line == "codec send " + codec || line == "codec receive " + codec;
  return found == 2;
}

/// Waits at most MS until something accepts TCP connections on 127.0.0.1:PORT.
bool WaitListening(int port, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

/// The window side: tasks handed to the user-interface thread run when the test drains them.
class TestWindow : public telephony::CallWindow {
 public:
  void RunOnUiThread(std::function<void()> task) override {
    std::lock_guard<std::mutex> g(mutex_);
    queue_.push_back(std::move(task));
  }
  void Drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> g(mutex_);
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }
  void ShowNumber(const QString&) override {}
  void SetStatusText(const QString& text) override { status = text; }
  void AppendStatusText(const QString& text) override { status += text; }
  void PlayKeyTone(int) override {}
  QString DisplayName(const QString& number) override { return number; }
  void StartTimer(int, int) override {}
  void StopTimer(int) override {}
  void StartRinging() override { ringing = true; }
  void StopRinging() override { ringing = false; }

  QString status;
  bool ringing = false;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

class Events : public telephony::PhoneEvents {
 public:
  explicit Events(telephony::CallControl& control) : control_(control) {}
  telephony::IncomingDecision OnIncomingCall(const telephony::CallInfo& c) override { return control_.OnIncomingCall(c); }
  void OnCallEstablished(const telephony::CallInfo& c) override { control_.OnCallEstablished(c); }
  void OnCallCleared(const telephony::CallInfo& c) override { control_.OnCallCleared(c); }
  void OnBalance(const std::string&, bool, unsigned) override {}
  void ShowStatusMessage(const QString&) override {}
  void OnRegistered() override {}
  void OnRegistrationFailed() override {}

 private:
  telephony::CallControl& control_;
};

class PhoneEndPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtrace::Open((dir_.path() + "/trace.log").toStdString(), false);
    qtrace::SetLevel(5);
    settings_.username = "777100001";
    settings_.callSignalPort = testing_h323::FreePort(SOCK_STREAM);
    audio::MakeRingBackClip(ringBack_);
    telephony::CallRecorder::Hooks hooks;
    hooks.ringCycle = [this] { control_.OnRingCycle(); };
    hooks.recordingOpened = [this](const std::string& t, const std::string& f) { control_.OnRecordingOpened(t, f); };
    recorder_ = std::make_unique<telephony::CallRecorder>((dir_.path() + "/Messages").toStdString(), ringBack_,
                                                          greeting_, std::move(hooks));
    store_ = std::make_unique<store::Store>((dir_.path() + "/phone.db").toStdString(), "test");
    endpoint_ = std::make_unique<telephony::PhoneEndPoint>(settings_);
    endpoint_->Initialise(events_, recorder_.get());
    endpoint_->SetSoundDevices("quorvel_file", "quorvel_file");
    control_.SetEngine(endpoint_.get());
    control_.SetStore(store_.get());
    control_.SetState(CallState::Idle);
    control_.SetPresence(1);
  }
  void TearDown() override {
    endpoint_->ShutDown();
    window_.Drain();
    qtrace::Close();
    if (HasFailure()) {
      QFile f(dir_.path() + "/trace.log");
      if (f.open(QIODevice::ReadOnly)) std::cerr << f.readAll().toStdString();
    }
  }

  /// Drains the window's tasks until COND holds, at most MS.
  bool WaitFor(const std::function<bool()>& cond, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      window_.Drain();
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    window_.Drain();
    return cond();
  }
  std::vector<store::CallRecord> Records() {
    std::vector<store::CallRecord> out;
    for (int i = 0; i < store_->GetRecordCount("Call"); ++i) {
      store::CallRecord r;
      if (store_->GetRecord(i, r)) out.push_back(r);
    }
    return out;
  }

  QTemporaryDir dir_;
  core::Settings settings_;
  telephony::RecentNumbers recent_;
  TestWindow window_;
  telephony::CallControl control_{window_, settings_, recent_};
  Events events_{control_};
  audio::SoundClip ringBack_{1};
  audio::SoundClip greeting_{4};
  std::unique_ptr<telephony::CallRecorder> recorder_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<telephony::PhoneEndPoint> endpoint_;
};

TEST_F(PhoneEndPointTest, KeysDuringTheCallArriveAsTonesAndTheLocalHangUpIsRecorded) {
  const int epPort = testing_h323::FreePort(SOCK_STREAM);
  Process peer;
  ASSERT_TRUE(peer.Start(testing_h323::BinPath("h323ep"),
                         {"--user", "777100002", "--listen", std::to_string(epPort), "--answer", "now"}));
  ASSERT_TRUE(WaitListening(epPort, 5000));
  ASSERT_TRUE(control_.DialNumberAsIs(QString("777100002@127.0.0.1:%1").arg(epPort)));
  ASSERT_TRUE(WaitFor([&] { return control_.State() == CallState::Talking; }, 10000))
      << "status " << window_.status.toStdString() << ", peer: " << (peer.Lines().empty() ? "" : peer.Lines().back());
  for (int key : {5, 14, 15, 0}) control_.PressKey(key);
  EXPECT_TRUE(peer.WaitFor("dtmf 5", 5000));
  EXPECT_TRUE(peer.WaitFor("dtmf *", 5000));
  EXPECT_TRUE(peer.WaitFor("dtmf #", 5000));
  EXPECT_TRUE(peer.WaitFor("dtmf 0", 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  control_.CancelAction();
  // The hang-up was taken; the clearing may already have finished (Idle) on a busy machine.
  EXPECT_EQ(window_.status, core::Catalogue().GetText(msg::MSG_HANGING_UP));
  EXPECT_TRUE(control_.State() == CallState::HangingUp || control_.State() == CallState::Idle)
      << core::CallStateName(control_.State());
  EXPECT_TRUE(peer.WaitFor("cleared 3", 5000));  // the peer sees the remote user hang up
  ASSERT_TRUE(WaitFor([&] { return Records().size() == 1; }, 5000));
  const store::CallRecord r = Records()[0];
  EXPECT_EQ(r.Flags(), 0);
  EXPECT_EQ(r.EndReason(), 0);
  EXPECT_GE(r.Duration(), 1);
  EXPECT_EQ(control_.State(), CallState::Idle);
  EXPECT_EQ(control_.Calls().Size(), 0u);
}

struct PeerCodecs {
  const char* offered;  // h323ep's --codecs
  const char* chosen;   // what both directions of the call use
};

// The program calls h323ep, which offers the case's codecs: both choose the same codec, and
// the sound of each side reaches the other through it (the program's microphone and
// loudspeaker are ALSA file devices, h323ep plays and records WAVE files).
TEST_F(PhoneEndPointTest, CodecIsIlbc15k2FirstThen13k3ThenGsmAndCarriesTheSound) {
  const PeerCodecs cases[] = {
      {"iLBC-15k2{sw},iLBC-13k3{sw},GSM*{sw}", "iLBC-15k2{sw}"},
      {"iLBC-13k3{sw},GSM*{sw}", "iLBC-13k3{sw}"},
      {"GSM*{sw},MS-GSM{sw}", "GSM-06.10{sw}"},
  };
  // Both signals repeat every second; the microphone runs from before the call is connected,
  // so what arrives may start anywhere in the period: delays up to one period are searched.
  const std::vector<int16_t> micSent = mediatest::SpeechLike(8000 * 12, 440, 1170);
  const std::vector<int16_t> peerSent = mediatest::SpeechLike(8000 * 12, 697, 1633, 0.4);
  const std::string dir = dir_.path().toStdString();
  mediatest::WriteRaw(dir + "/mic.raw", micSent);
  mediatest::WriteWave(dir + "/peer-sent.wav", peerSent);
  // A file device writes what passes in either direction: the loudspeaker gets one of its own.
  endpoint_->SetSoundDevices("default", "quorvel_file");
  // The microphone's sound is to reach h323ep as it was sent. The voice processing reshapes it
  // by design: with it on, one to four windows in ten of the GSM call fell below the bar. Its
  // own tests cover it.
  audio::VoiceProcessingSettings off;
  off.echoCancellation = off.noiseSuppression = off.gainControl = false;
  endpoint_->SetVoiceProcessing(off);
  int n = 0;
  for (const PeerCodecs& c : cases) {
    SCOPED_TRACE(c.offered);
    const std::string speaker = dir + "/speaker" + std::to_string(n) + ".raw";
    const std::string peerGot = dir + "/peer-got" + std::to_string(n++) + ".wav";
    ::setenv("QUORVEL_ALSA_IN", (dir + "/mic.raw").c_str(), 1);
    ::setenv("QUORVEL_ALSA_DEFAULT_OUT", speaker.c_str(), 1);
    const int epPort = testing_h323::FreePort(SOCK_STREAM);
    Process peer;
    ASSERT_TRUE(peer.Start(testing_h323::BinPath("h323ep"),
                           {"--user", "777100002", "--listen", std::to_string(epPort), "--calls", "1", "--answer", "now",
                            "--codecs", c.offered, "--play", dir + "/peer-sent.wav", "--record", peerGot}));
    ASSERT_TRUE(WaitListening(epPort, 5000)) << (peer.Lines().empty() ? "" : peer.Lines().back());
    ASSERT_TRUE(control_.DialNumberAsIs(QString("777100002@127.0.0.1:%1").arg(epPort)));
    ASSERT_TRUE(WaitFor([&] { return control_.State() == CallState::Talking; }, 10000))
        << "status " << window_.status.toStdString();
    // h323ep reports both of its channels as it opens them.
    std::string line;
    EXPECT_TRUE(ReadsBothChannels(peer, c.chosen, line)) << "last line from h323ep: " << line;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    control_.CancelAction();
    EXPECT_TRUE(peer.WaitFor("cleared 3", 5000));
    ASSERT_TRUE(WaitFor([&] { return control_.State() == CallState::Idle; }, 5000));
    peer.Finish(3000);
    const std::vector<int16_t> atPeer = mediatest::ReadWave(peerGot), atProgram = mediatest::ReadRaw(speaker);
    EXPECT_GT(atPeer.size(), 8000u) << "h323ep recorded too little";
    EXPECT_GT(atProgram.size(), 8000u) << "the loudspeaker played too little";
    const double toPeer = mediatest::ShareFollowing(micSent, atPeer, 8000, 0.7);
    const double toProgram = mediatest::ShareFollowing(peerSent, atProgram, 8000, 0.7);
    std::printf("%s: %.2f of h323ep's sounding windows follow the program's microphone, %.2f of the program's "
                "follow h323ep's sound\n", c.chosen, toPeer, toProgram);
    EXPECT_GT(toPeer, 0.6) << "program to h323ep";
    EXPECT_GT(toProgram, 0.6) << "h323ep to program";
    // The other side's sound does not pass for this one's.
    EXPECT_LT(mediatest::ShareFollowing(peerSent, atPeer, 8000, 0.7), 0.2);
    EXPECT_LT(mediatest::ShareFollowing(micSent, atProgram, 8000, 0.7), 0.2);
  }
  ::unsetenv("QUORVEL_ALSA_IN");
  ::unsetenv("QUORVEL_ALSA_DEFAULT_OUT");
}

TEST_F(PhoneEndPointTest, WidebandSettingOffersG722FirstAndRunsTheCallAtSixteenKilohertz) {
  // Older stores lack the setting: the five patterns only, as before.
  for (bool wideband : {false, true}) {
    SCOPED_TRACE(wideband);
    core::Settings s = settings_;
    s.wideband = wideband;
    telephony::PhoneEndPoint ep(s);
    ep.Initialise(events_, recorder_.get());
    std::vector<std::string> audio;
    const auto& caps = ep.GetCapabilities();
    for (size_t i = 0; i < caps.GetSize(); ++i)
      if (caps[i].GetMainType() == h323::Capability::MainType::Audio) audio.push_back(caps[i].GetFormatName());
    std::vector<std::string> expected = {"iLBC-15k2{sw}", "iLBC-13k3{sw}", "G.723.1{sw}", "GSM-06.10{sw}",
                                         "MS-GSM{sw}"};
    if (wideband) expected.insert(expected.begin(), "G.722-64k{sw}");
    EXPECT_EQ(audio, expected);
    ep.ShutDown();
  }
  // With the setting on, a peer that has G.722 gets it, and the sound runs at 16 kHz.
  endpoint_->ShutDown();
  settings_.wideband = true;
  endpoint_ = std::make_unique<telephony::PhoneEndPoint>(settings_);
  endpoint_->Initialise(events_, recorder_.get());
  endpoint_->SetSoundDevices("quorvel_file", "quorvel_file");
  control_.SetEngine(endpoint_.get());
  const int epPort = testing_h323::FreePort(SOCK_STREAM);
  Process peer;
  ASSERT_TRUE(peer.Start(testing_h323::BinPath("h323ep"), {"--user", "777100002", "--listen", std::to_string(epPort),
                                                          "--answer", "now", "--codecs", "G.722*"}));
  ASSERT_TRUE(WaitListening(epPort, 5000));
  ASSERT_TRUE(control_.DialNumberAsIs(QString("777100002@127.0.0.1:%1").arg(epPort)));
  ASSERT_TRUE(WaitFor([&] { return control_.State() == CallState::Talking; }, 10000))
      << "status " << window_.status.toStdString();
  std::string line;
  EXPECT_TRUE(ReadsBothChannels(peer, "G.722-64k{sw}", line)) << "last line from h323ep: " << line;
  // Both sound channels opened at 16 kHz (the trace says so as they open).
  auto traced = [&](const std::string& text) {
    QFile f(dir_.path() + "/trace.log");
    return f.open(QIODevice::ReadOnly) && f.readAll().toStdString().find(text) != std::string::npos;
  };
  EXPECT_TRUE(WaitFor([&] { return traced("play channel") && traced("record channel"); }, 5000));
  EXPECT_TRUE(traced("bytes at 16000 Hz"));
  EXPECT_FALSE(traced("bytes at 8000 Hz"));
  EXPECT_TRUE(traced("voice processing at 16000 samples/s"));  // the echo canceller follows
  control_.CancelAction();
  EXPECT_TRUE(peer.WaitFor("cleared 3", 5000));
  ASSERT_TRUE(WaitFor([&] { return control_.State() == CallState::Idle; }, 5000));
  peer.Finish(3000);
}

// Wideband turned on while the program runs (what the advanced dialog's OK does): the next
// call is wideband, with a peer that has our narrowband codecs as well and prefers them.
TEST_F(PhoneEndPointTest, WidebandTurnedOnAppliesFromTheNextCallWithoutRestart) {
  const int epPort = testing_h323::FreePort(SOCK_STREAM);
  Process peer;
  ASSERT_TRUE(peer.Start(testing_h323::BinPath("h323ep"),
                         {"--user", "777100002", "--listen", std::to_string(epPort), "--answer", "now", "--codecs",
                          "iLBC-15k2{sw},iLBC-13k3{sw},GSM*{sw},MS-GSM{sw},G.722*"}));
  ASSERT_TRUE(WaitListening(epPort, 5000));
  const QString party = QString("777100002@127.0.0.1:%1").arg(epPort);
  for (bool wideband : {false, true}) {
    SCOPED_TRACE(wideband ? "wideband" : "narrowband");
    if (wideband) {
      settings_.wideband = true;
      endpoint_->ApplyCodecs();
    }
    ASSERT_TRUE(control_.DialNumberAsIs(party));
    ASSERT_TRUE(WaitFor([&] { return control_.State() == CallState::Talking; }, 10000))
        << "status " << window_.status.toStdString();
    std::string line;
    EXPECT_TRUE(ReadsBothChannels(peer, wideband ? "G.722-64k{sw}" : "iLBC-15k2{sw}", line))
        << "last line from h323ep: " << line;
    control_.CancelAction();
    EXPECT_TRUE(peer.WaitFor("cleared 3", 5000));
    ASSERT_TRUE(WaitFor([&] { return control_.State() == CallState::Idle; }, 5000));
  }
  peer.Finish(3000);
}

TEST_F(PhoneEndPointTest, IncomingCallRingsIsAnsweredAndTheRemoteHangUpIsRecorded) {
  ASSERT_TRUE(endpoint_->StartListenerOn("127.0.0.1"));
  Process peer;
  ASSERT_TRUE(peer.Start(testing_h323::BinPath("h323ep"),
                         {"--user", "100002", "--listen", "0", "--call",
                          "777100001@127.0.0.1:" + std::to_string(settings_.callSignalPort), "--hangup-after", "1"}));
  ASSERT_TRUE(peer.WaitFor("alerting", 10000));
  ASSERT_TRUE(WaitFor([&] { return window_.ringing; }, 5000));
  EXPECT_EQ(control_.State(), CallState::Ringing);
  EXPECT_EQ(recorder_->GetMediaMode(), telephony::MediaMode::RingBack);
  control_.DialAction();  // answers
  EXPECT_FALSE(window_.ringing);
  ASSERT_TRUE(WaitFor([&] { return control_.State() == CallState::Talking; }, 5000));
  EXPECT_EQ(recorder_->GetMediaMode(), telephony::MediaMode::Connected);
  ASSERT_TRUE(WaitFor([&] { return Records().size() == 1; }, 8000));
  const store::CallRecord r = Records()[0];
  EXPECT_EQ(r.Flags(), store::CallRecord::kIncoming);
  EXPECT_EQ(r.EndReason(), 3);
  EXPECT_EQ(r.RemoteParty(), "777100002");  // the caller's number, normalised
  EXPECT_GE(r.Duration(), 1);
  EXPECT_TRUE(peer.WaitFor("cleared 0", 5000));
}

TEST_F(PhoneEndPointTest, EachCallGetsTheVoiceProcessingSetWhenItStarts) {
  const int epPort = testing_h323::FreePort(SOCK_STREAM);
  Process peer;
  ASSERT_TRUE(peer.Start(testing_h323::BinPath("h323ep"), {"--user", "777100002", "--listen",
                                                           std::to_string(epPort), "--answer", "now"}));
  ASSERT_TRUE(WaitListening(epPort, 5000));
  const struct {
    bool echo, noise;
    const char* traced;
  } cases[] = {
      {false, false, "no voice processing"},
      {true, false, "voice processing: echo cancellation on, noise suppression off, gain control off"},
      {false, true, "voice processing: echo cancellation off, noise suppression on, gain control on"},
  };
  for (const auto& c : cases) {
    audio::VoiceProcessingSettings voice;
    voice.echoCancellation = c.echo;
    voice.noiseSuppression = c.noise;
    endpoint_->SetVoiceProcessing(voice);
    ASSERT_TRUE(control_.DialNumberAsIs(QString("777100002@127.0.0.1:%1").arg(epPort)));
    ASSERT_TRUE(WaitFor([&] { return control_.State() == CallState::Talking; }, 10000)) << c.traced;
    control_.CancelAction();
    ASSERT_TRUE(WaitFor([&] { return control_.State() == CallState::Idle; }, 10000)) << c.traced;
    // The latest call's line is the last of its kind in the trace.
    std::string latest;
    EXPECT_TRUE(WaitFor(
        [&] {
          QFile f(dir_.path() + "/trace.log");
          if (!f.open(QIODevice::ReadOnly)) return false;
          const std::string trace = f.readAll().toStdString();
          const size_t off = trace.rfind("no voice processing"), on = trace.rfind("voice processing: ");
          const size_t last = off == std::string::npos ? on : on == std::string::npos ? off : std::max(off, on);
          if (last == std::string::npos) return false;
          latest = trace.substr(last, trace.find('\n', last) - last);
          return latest == c.traced;
        },
        5000))
        << "expected \"" << c.traced << "\", traced \"" << latest << "\"";
  }
}

TEST_F(PhoneEndPointTest, ListenerAddressesAndUserNames) {
  EXPECT_EQ(endpoint_->GetLocalUserName(), "100001");
  const auto aliases = endpoint_->GetAliasNames();
  EXPECT_NE(std::find(aliases.begin(), aliases.end(), "777100001"), aliases.end());
  settings_.username = "777";
  endpoint_->ApplyUserNames();
  EXPECT_EQ(endpoint_->GetLocalUserName(), "777");
  EXPECT_TRUE(endpoint_->StartListenerOn("127.0.0.1"));
  const int other = testing_h323::FreePort(SOCK_STREAM);
  EXPECT_TRUE(endpoint_->StartListenerOn("127.0.0.1:" + std::to_string(other)));
  EXPECT_FALSE(endpoint_->StartListenerOn("127.0.0.1"));  // taken: refused, traced
  const auto listeners = endpoint_->GetListenerAddresses();
  ASSERT_EQ(listeners.size(), 2u);
  EXPECT_EQ(listeners[0].AsString(), "ip$127.0.0.1:" + std::to_string(settings_.callSignalPort));
  EXPECT_EQ(listeners[1].AsString(), "ip$127.0.0.1:" + std::to_string(other));
  EXPECT_EQ(endpoint_->GetRegistrationFailReason(), 0);
  EXPECT_FALSE(endpoint_->HasGatekeeperClient());
}

// Offline while the gatekeeper is silent: the unregistration is lost and the gatekeeper still
// holds the alias. Back Online, the endpoint registers again at once — replaced by a gatekeeper
// that knows the call-signalling address, or, against a strict one that answers duplicateAlias,
// by unregistering its previous registration and trying once more.
struct LostUnregistration {
  const char* name;
  bool strict;
};

class LostUnregistrationTest : public PhoneEndPointTest, public ::testing::WithParamInterface<LostUnregistration> {};

TEST_P(LostUnregistrationTest, OnlineAgainRegistersAtOnce) {
  testing_h323::LocalService gk;
  ASSERT_TRUE(gk.Start({"--signal-port", "0", "--account", "777100001:"}));
  settings_.password = "secret1";
  endpoint_->SetRasRequestTimeout(300, 1);  // the lost unregistration gives up quickly
  ASSERT_TRUE(endpoint_->RegisterWithGatekeeper(QString::fromStdString(gk.Address())));
  std::string first;
  ASSERT_TRUE(gk.WaitFor("registered 777100001 ", first));
  ASSERT_TRUE(gk.Control("silent on"));
  endpoint_->Unregister();
  ASSERT_TRUE(gk.Control("silent off"));
  if (GetParam().strict) ASSERT_TRUE(gk.Control("replace off"));

  ASSERT_TRUE(endpoint_->RegisterWithGatekeeper(QString::fromStdString(gk.Address())));
  std::string second;
  ASSERT_TRUE(gk.WaitFor("registered 777100001 ", second));
  EXPECT_NE(second, first);  // a new registration, not the old one kept alive
  EXPECT_TRUE(endpoint_->IsRegisteredWithGatekeeper());
  const std::string oldId = first.substr(std::string("registered 777100001 ").size(), 6);
  bool rejected = false, replaced = false;
  std::string all;
  for (const std::string& line : gk.Lines()) {
    all += line + "\n";
    rejected = rejected || (line.rfind("rejected ", 0) == 0 && line.find(" duplicateAlias") != std::string::npos);
    replaced = replaced || line.rfind("replaced " + oldId + " of ", 0) == 0;
  }
  EXPECT_EQ(rejected, GetParam().strict) << all;
  EXPECT_EQ(replaced, !GetParam().strict) << all;
  // Nothing of the old registration is left to refuse the next one.
  ASSERT_TRUE(gk.Control("replace off"));
  ASSERT_TRUE(endpoint_->Unregister());
  ASSERT_TRUE(endpoint_->RegisterWithGatekeeper(QString::fromStdString(gk.Address())));
}

INSTANTIATE_TEST_SUITE_P(Gatekeepers, LostUnregistrationTest,
                         ::testing::Values(LostUnregistration{"ReplacingGatekeeper", false},
                                           LostUnregistration{"StrictGatekeeper", true}),
                         [](const ::testing::TestParamInfo<LostUnregistration>& info) {
                           return std::string(info.param.name);
                         });

// Without a user name and password that pass the general dialog's test nothing at all is sent
// to the gatekeeper, although it would take anybody.
TEST_F(PhoneEndPointTest, NoRegistrationAttemptWithoutUsableCredentials) {
  testing_h323::LocalService gk;
  ASSERT_TRUE(gk.Start({"--signal-port", "0"}));
  for (const auto& [user, password] : std::vector<std::pair<const char*, const char*>>{
           {"", ""}, {"777", ""}, {"77712", "secret1"}, {"777100001", "abc"}}) {
    settings_.username = user;
    settings_.password = password;
    EXPECT_FALSE(endpoint_->RegisterWithGatekeeper(QString::fromStdString(gk.Address()))) << user;
    EXPECT_FALSE(endpoint_->HasGatekeeperClient()) << user;
  }
  EXPECT_EQ(gk.CountFor("gcf", 500), 0);
  for (const std::string& line : gk.Lines()) EXPECT_EQ(line.rfind("registered", 0), std::string::npos) << line;
}

TEST(PhoneEndPointTexts, RegistrationFailureTexts) {
  core::Catalogue().Load(std::string(std::getenv("QUORVEL_SOURCE_DIR")) + "/resources/Messages.ini");
  using telephony::PhoneEndPoint;
  EXPECT_EQ(PhoneEndPoint::RegistrationFailureText(false, 7), "No gatekeeper answers.");
  EXPECT_EQ(PhoneEndPoint::RegistrationFailureText(true, 4), core::Catalogue().GetText(msg::MSG_GKREGFAILLISTENER));
  EXPECT_EQ(PhoneEndPoint::RegistrationFailureText(true, 5), core::Catalogue().GetText(msg::MSG_GKREGFAILALIAS));
  EXPECT_EQ(PhoneEndPoint::RegistrationFailureText(true, 6), core::Catalogue().GetText(msg::MSG_GKREGFAILSECURITY));
  EXPECT_EQ(PhoneEndPoint::RegistrationFailureText(true, 7), core::Catalogue().GetText(msg::MSG_GKREGFAILTRANSPORT));
  EXPECT_EQ(PhoneEndPoint::RegistrationFailureText(true, 3), "Registration failed (reason 3).");
  EXPECT_EQ(PhoneEndPoint::RegistrationFailureText(true, 0x8000 | 9), "Registration failed (reason 32777).");
}

}  // namespace

// The service asks for NAT traversal: after its check the endpoint registers again with a
// client that asks the gatekeeper for it, unless the gatekeeper detected the NAT itself.
TEST_F(PhoneEndPointTest, ServerCheckDoneRegistersAgainWithNatTraversal) {
  ::setenv("QUORVEL_LISTEN_LOOPBACK", "1", 1);
  settings_.password = "secret1";  // an account the general dialog accepts, or nothing is sent
  struct Case {
    const char* name;
    bool gatekeeperMarksNat;  // localservice --nat: the RCF says "NAT=" at once
    bool natRequired;
    bool registersAgain;
  };
  for (const Case& c : {Case{"not asked", false, false, false}, Case{"asked, not detected", false, true, true},
                        Case{"asked, detected by the gatekeeper", true, true, false}}) {
    SCOPED_TRACE(c.name);
    testing_h323::LocalService gk;
    std::vector<std::string> args = {"--demo", "--no-echo", "--signal-port", "0"};
    if (c.gatekeeperMarksNat) args.insert(args.end(), {"--nat", "777100001"});
    ASSERT_TRUE(gk.Start(args));
    auto endpoint = std::make_unique<telephony::PhoneEndPoint>(settings_);
    endpoint->Initialise(events_, recorder_.get());
    ASSERT_TRUE(endpoint->RegisterWithGatekeeper(QString::fromStdString(gk.Address())));
    auto* first = dynamic_cast<telephony::H323GatekeeperWithNAT*>(endpoint->GetGatekeeper());
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->IsNatEnabled());
    EXPECT_EQ(endpoint->NatDetectedByGatekeeper(), c.gatekeeperMarksNat);
    if (c.natRequired) endpoint->SetNatRequired();
    EXPECT_EQ(endpoint->OnServerCheckDone(QString::fromStdString(gk.Address())), c.registersAgain);
    auto* client = dynamic_cast<telephony::H323GatekeeperWithNAT*>(endpoint->GetGatekeeper());
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->IsRegistered());
    EXPECT_EQ(client->IsNatEnabled(), c.registersAgain);
    EXPECT_TRUE(gk.WaitFor("registered "));
    if (c.registersAgain) EXPECT_TRUE(gk.WaitFor("registered "));  // the registration with NAT traversal
    endpoint->ShutDown();
  }
  ::unsetenv("QUORVEL_LISTEN_LOOPBACK");
}

// Going offline (or closing) during a call that came over the kept NAT link: the call ends as
// ended by us, with a release the caller receives, before the registration and the link go.
TEST_F(PhoneEndPointTest, UnregisteringDuringARelayedCallReleasesTheCallFirst) {
  ::setenv("QUORVEL_LISTEN_LOOPBACK", "1", 1);
  struct Unset {
    ~Unset() { ::unsetenv("QUORVEL_LISTEN_LOOPBACK"); }
  } unset;
  settings_.password = "secret1";
  testing_h323::LocalService gk;
  ASSERT_TRUE(gk.Start({"--demo", "--no-echo", "--signal-port", "0", "--nat", "777100001"}));
  ASSERT_TRUE(endpoint_->RegisterWithGatekeeper(QString::fromStdString(gk.Address())));
  ASSERT_TRUE(gk.WaitFor("natlink ", 10000));
  Process caller;
  ASSERT_TRUE(caller.Start(testing_h323::BinPath("h323ep"),
                           {"--gatekeeper", gk.Address(), "--user", "777100002", "--listen", "0", "--call",
                            "777100001"}));
  ASSERT_TRUE(gk.WaitFor("natrouted 777100001", 10000));
  ASSERT_TRUE(WaitFor([&] { return window_.ringing; }, 10000));
  control_.DialAction();  // answers
  ASSERT_TRUE(caller.WaitFor("established ", 10000));
  ASSERT_TRUE(WaitFor([&] { return control_.State() == CallState::Talking; }, 5000));

  endpoint_->Unregister();
  EXPECT_TRUE(caller.WaitFor("cleared 3", 10000));  // a release from the remote user, not a lost link
  ASSERT_TRUE(WaitFor([&] { return Records().size() == 1; }, 5000));
  EXPECT_EQ(Records()[0].EndReason(), 0);  // ended by the local user
  EXPECT_TRUE(gk.WaitFor("unregistered ", 5000));
  EXPECT_FALSE(endpoint_->HasGatekeeperClient());
}
