// Call control's decisions, states and call records, with a fake window (whose user-interface
// queue the test drains) and a fake endpoint.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/MessageCatalogue.h"
#include "core/MessageIds.h"
#include "store/ContactRecord.h"
#include "store/Store.h"
#include "telephony/CallControl.h"

namespace {

using core::CallState;
using telephony::ActiveCall;
using telephony::CallControl;
using telephony::CallInfo;
using telephony::IncomingDecision;
using telephony::MediaMode;

QString T(int index) { return core::Catalogue().GetText(index); }

CallInfo Incoming(const std::string& token, const std::string& name = "100002") {
  CallInfo c;
  c.token = token;
  c.remotePartyName = name;
  c.remotePartyNumber = name;
  c.received = true;
  return c;
}

class FakeWindow : public telephony::CallWindow {
 public:
  void RunOnUiThread(std::function<void()> task) override {
    std::lock_guard<std::mutex> g(mutex);
    queue.push_back(std::move(task));
  }
  /// Runs the queued tasks in order (as the event loop would).
  void Drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> g(mutex);
        if (queue.empty()) return;
        task = std::move(queue.front());
        queue.pop_front();
      }
      task();
    }
  }
  void ShowNumber(const QString& text) override { number = text; }
  void SetStatusText(const QString& text) override { status = text; }
  void AppendStatusText(const QString& text) override { status += text; }
  void PlayKeyTone(int index) override { tones.push_back(index); }
  QString DisplayName(const QString& n) override { return n == "777100002" ? n + " (Anna)" : n; }
  bool IsBlockedCaller(const QString& n) override { return n == blocked; }
  void StartTimer(int id, int ms) override { timers[id] = ms; }
  void StopTimer(int id) override { timers.erase(id); }
  void StartRinging() override { ringing = true; }
  void StopRinging() override { ringing = false; }
  void ClearLevelIndicators() override { ++indicatorClears; }
  void CallTimeStarted(std::int64_t now) override { callStart = now; }
  void CallTimeEnded() override { ++callTimeEnds; }
  void ReloadCallList() override { ++reloads; }
  void ShowCallQuality(const QString& text) override { quality = text; }

  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  QString number, status, blocked, quality;
  std::vector<int> tones;
  std::map<int, int> timers;
  bool ringing = false;
  int indicatorClears = 0, callTimeEnds = 0, reloads = 0;
  std::int64_t callStart = 0;
};

class FakeEngine : public telephony::CallEngine {
 public:
  bool PlaceCall(const QString& number, std::string& token) override {
    placed.push_back(number);
    if (!acceptCalls) return false;
    token = "ip$127.0.0.1:1720/" + std::to_string(++next);
    return true;
  }
  bool AnswerCall(const std::string& token) override { answered.push_back(token); return true; }
  bool HangUpCall(const std::string& token) override { cleared.push_back(token); return true; }
  bool ForwardCall(const std::string& token, const std::string& number) override {
    forwarded.push_back(token + ">" + number);
    return transferWorks;
  }
  bool SendTone(const std::string& token, char tone) override { tones.push_back(token + ":" + tone); return true; }
  void SetMediaMode(MediaMode m) override { mode = m; }
  void FinishRecording() override { ++finished; }
  h323::CallQuality GetCallQuality(const std::string& token) override {
    qualityAsked.push_back(token);
    return quality;
  }

  h323::CallQuality quality;
  std::vector<std::string> qualityAsked;
  bool acceptCalls = true, transferWorks = true;
  int next = 0, finished = 0;
  std::vector<QString> placed;
  std::vector<std::string> answered, cleared, forwarded, tones;
  std::atomic<MediaMode> mode{MediaMode::Silent};
};

class CallControlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* source = std::getenv("QUORVEL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    core::Catalogue().Load(std::string(source) + "/resources/Messages.ini");
  }
  void SetUp() override {
    settings_.dialTimeout = 5;
    store_ = std::make_unique<store::Store>((dir_.path() + "/calls.db").toStdString(), "test");
    control_.SetEngine(&engine_);
    control_.SetStore(store_.get());
    control_.SetState(CallState::Idle);
    control_.SetPresence(1);
  }

  std::vector<store::CallRecord> Records() {
    std::vector<store::CallRecord> out;
    const int n = store_->GetRecordCount("Call");
    for (int i = 0; i < n; ++i) {
      store::CallRecord r;
      if (store_->GetRecord(i, r)) out.push_back(r);
    }
    return out;
  }

  QTemporaryDir dir_;
  core::Settings settings_;
  telephony::RecentNumbers recent_;
  FakeWindow window_;
  FakeEngine engine_;
  std::unique_ptr<store::Store> store_;
  CallControl control_{window_, settings_, recent_};
};

TEST(CallControlRules, CallerNumbersAreNormalised) {
  const struct {
    const char* name;
    const char* number;
  } cases[] = {
      {"100002", "777100002"},         {"777100002", "777100002"},   {"100002 [ip$10.0.0.1]", "777100002"},
      {"100002|h323id", "777100002"},  {"100002 Anna", "777100002"}, {"Anna", "Unknown"},
      {"", "Unknown"},                 {"+74951234567", "Unknown"},  {"   [x]", "Unknown"},
      {"12a4", "Unknown"},             {"7771", "7771"},             {"77", "77777"},
  };
  for (const auto& c : cases) EXPECT_EQ(CallControl::NormaliseCallerNumber(c.name), QString(c.number)) << c.name;
}

TEST(CallControlRules, PartyOfEstablishedCalls) {
  CallInfo placed;
  placed.remotePartyName = "Unknown";
  placed.remotePartyNumber = "74951234567";
  EXPECT_EQ(CallControl::EstablishedParty(placed), "74951234567");
  placed.remotePartyName = "Echo service [ip$1.2.3.4]";
  placed.remotePartyNumber = "1";
  EXPECT_EQ(CallControl::EstablishedParty(placed), "Echo service");
  placed.remotePartyName = "12";
  placed.remotePartyNumber = "123|x";
  EXPECT_EQ(CallControl::EstablishedParty(placed), "123");
  CallInfo received = Incoming("t", "x");
  received.remotePartyNumber = "100005";
  EXPECT_EQ(CallControl::EstablishedParty(received), "777100005");
}

TEST(CallControlRules, EndReasonTexts) {
  EXPECT_EQ(CallControl::EndReasonText(0), msg::MSG_ENDED_BY_LOCAL_USER);
  EXPECT_EQ(CallControl::EndReasonText(2), msg::MSG_ENDED_BY_ANSWER_DENIED);
  EXPECT_EQ(CallControl::EndReasonText(13), msg::MSG_ENDED_BY_CALL_FORWARDED);
  EXPECT_EQ(CallControl::EndReasonText(24), msg::MSG_ENDED_BY_DURATION_LIMIT);
  EXPECT_EQ(CallControl::EndReasonText(25), msg::MSG_ENDED_BY_GK_UNREACHABLE);
  EXPECT_EQ(CallControl::EndReasonText(26), msg::MSG_ENDED_BY_UNKNOWN_REASON);
  EXPECT_EQ(CallControl::EndReasonText(-1), msg::MSG_ENDED_BY_UNKNOWN_REASON);
}

TEST(CallControlRules, CallRecordsFromTimes) {
  const struct {
    bool received;
    std::int64_t start, end;
    std::int32_t flags, duration, time;
  } cases[] = {
      {false, 1'700'000'000'000, 1'700'000'000'400, 0, 0, 1'700'000'000},   // 0.4 s rounds to 0
      {false, 1'700'000'000'000, 1'700'000'001'600, 0, 2, 1'700'000'000},   // 1.6 s rounds to 2
      {true, 1'700'000'000'000, 1'700'000'062'499, 1, 62, 1'700'000'000},
      {false, 0, 1'700'000'005'000, 2, 0, 1'700'000'005},                     // never connected
      {true, 0, 1'700'000'009'999, 3, 0, 1'700'000'009},
  };
  for (const auto& c : cases) {
    CallInfo call;
    call.received = c.received;
    call.startTimeMs = c.start;
    call.endTimeMs = c.end;
    call.endReason = 3;
    ActiveCall active{"t", 7, "777100002", "20260101-120000-777100002.wav"};
    store::CallRecord r = CallControl::BuildCallRecord(call, active, 0);
    EXPECT_EQ(r.Flags(), c.flags);
    EXPECT_EQ(r.Duration(), c.duration);
    EXPECT_EQ(r.Time(), c.time);
    EXPECT_EQ(r.EndReason(), 3);
    EXPECT_EQ(r.RemoteParty(), "777100002");
    EXPECT_EQ(r.MessageFile(), "20260101-120000-777100002.wav");
  }
  CallInfo unnamed;
  unnamed.remotePartyName = std::string(300, 'x');
  store::CallRecord r = CallControl::BuildCallRecord(unnamed, ActiveCall{"t", 2, "", ""}, 1'000'000);
  EXPECT_EQ(r.RemoteParty(), std::string(191, 'x'));
  EXPECT_EQ(r.Time(), 1000);  // no end time from the stack: now
}

TEST_F(CallControlTest, IncomingDecisionFollowsPresence) {
  const struct {
    int presence;
    IncomingDecision decision;
    CallState state;
    bool rings;
  } cases[] = {
      {1, IncomingDecision::Ring, CallState::Ringing, true},
      {2, IncomingDecision::AnswerWithGreeting, CallState::AutoAnswering, false},
      {0, IncomingDecision::Refuse, CallState::Ringing, true},
  };
  for (const auto& c : cases) {
    control_.SetPresence(c.presence);
    window_.ringing = false;
    const std::string token = "in" + std::to_string(c.presence);
    EXPECT_EQ(control_.OnIncomingCall(Incoming(token)), c.decision);
    EXPECT_EQ(control_.State(), c.state);
    window_.Drain();
    EXPECT_EQ(window_.ringing, c.rings);
    EXPECT_EQ(window_.status, T(msg::MSG_INCOMING_CALL) + " 777100002 (Anna)");
    ASSERT_TRUE(control_.Calls().Current());
    EXPECT_EQ(control_.Calls().Current()->state, ActiveCall::kIncoming);
    EXPECT_EQ(control_.Calls().Current()->party, "777100002");
    // Refused or not, the clearing of this call is the current call's: it is recorded.
    CallInfo cleared = Incoming(token);
    cleared.endReason = 2;
    cleared.endTimeMs = 1'700'000'000'000;
    control_.OnCallCleared(cleared);
    window_.Drain();
    EXPECT_EQ(control_.State(), CallState::Idle);
    EXPECT_FALSE(window_.ringing);
  }
  const auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  for (const auto& r : records) {
    EXPECT_EQ(r.Flags(), 3);
    EXPECT_EQ(r.EndReason(), 2);
  }
  EXPECT_EQ(window_.status, T(msg::MSG_ENDED_BY_ANSWER_DENIED));
}

TEST_F(CallControlTest, TransferredCallShowsItsOwnText) {
  CallInfo c = Incoming("t1", "100009");
  c.transferred = true;
  control_.OnIncomingCall(c);
  window_.Drain();
  EXPECT_EQ(window_.status, T(msg::MSG_INCOMING_TRANSFER) + " 777100009");
}

TEST_F(CallControlTest, SecondCallWhileTalkingIsDeniedAndLeavesNoRecord) {
  ASSERT_EQ(control_.OnIncomingCall(Incoming("first")), IncomingDecision::Ring);
  CallInfo up = Incoming("first");
  up.startTimeMs = 1'700'000'000'000;
  control_.OnCallEstablished(up);
  window_.Drain();
  ASSERT_EQ(control_.State(), CallState::Talking);

  EXPECT_EQ(control_.OnIncomingCall(Incoming("second", "100007")), IncomingDecision::Refuse);
  window_.Drain();
  EXPECT_EQ(window_.status, T(msg::MSG_CALL_DENIED) + " 777100007");
  CallInfo refused = Incoming("second", "100007");
  refused.endReason = 2;
  control_.OnCallCleared(refused);
  window_.Drain();
  EXPECT_EQ(control_.State(), CallState::Talking);
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(engine_.finished, 0);  // the first call's recording stays open
  ASSERT_TRUE(control_.Calls().Current());
  EXPECT_EQ(control_.Calls().Current()->token, "first");
}

TEST_F(CallControlTest, BlockedCallerIsRefusedSilently) {
  window_.blocked = "777100666";
  window_.status = "before";
  EXPECT_EQ(control_.OnIncomingCall(Incoming("b", "100666")), IncomingDecision::Refuse);
  window_.Drain();
  EXPECT_EQ(window_.status, "before");
  EXPECT_EQ(control_.State(), CallState::Idle);
  EXPECT_FALSE(window_.ringing);
  EXPECT_EQ(control_.Calls().Size(), 0u);
  CallInfo cleared = Incoming("b", "100666");
  cleared.endReason = 2;
  control_.OnCallCleared(cleared);
  window_.Drain();
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(window_.status, "before");
}

TEST_F(CallControlTest, SimultaneousIncomingCallsAdmitOnlyOne) {
  for (int round = 0; round < 20; ++round) {
    CallControl control(window_, settings_, recent_);
    control.SetPresence(1);
    std::atomic<int> rings{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&, i] {
        if (control.OnIncomingCall(Incoming("c" + std::to_string(i))) == IncomingDecision::Ring) ++rings;
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(rings.load(), 1);
    EXPECT_EQ(control.Calls().Size(), 1u);
    window_.Drain();
  }
}

TEST_F(CallControlTest, AnsweredCallIsRecordedWithItsMessageFile) {
  ASSERT_EQ(control_.OnIncomingCall(Incoming("in")), IncomingDecision::Ring);
  window_.Drain();
  ASSERT_TRUE(window_.ringing);
  control_.DialAction();  // answers while ringing
  EXPECT_FALSE(window_.ringing);
  ASSERT_EQ(engine_.answered, std::vector<std::string>{"in"});
  CallInfo up = Incoming("in");
  up.startTimeMs = 1'700'000'000'000;
  control_.OnCallEstablished(up);
  control_.OnRecordingOpened("in", "20231114-221320-777100002.wav");
  window_.Drain();
  EXPECT_EQ(control_.State(), CallState::Talking);
  EXPECT_EQ(window_.status, T(msg::MSG_TALKING_WITH) + " 777100002 (Anna)");
  EXPECT_GT(window_.callStart, 0);

  CallInfo down = up;
  down.endTimeMs = up.startTimeMs + 3'200;
  down.endReason = 3;
  control_.OnCallCleared(down);
  window_.Drain();
  EXPECT_EQ(control_.State(), CallState::Idle);
  EXPECT_EQ(engine_.finished, 1);
  EXPECT_EQ(window_.status, T(msg::MSG_ENDED_BY_REMOTE_USER));
  EXPECT_EQ(window_.timers.count(telephony::kStatusResetTimer), 1u);
  EXPECT_EQ(window_.reloads, 1);
  EXPECT_EQ(window_.indicatorClears, 1);
  EXPECT_EQ(window_.callTimeEnds, 1);
  EXPECT_EQ(window_.tones, std::vector<int>{0});  // end-of-call tone after at least a second
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Flags(), 1);
  EXPECT_EQ(records[0].Duration(), 3);
  EXPECT_EQ(records[0].EndReason(), 3);
  EXPECT_EQ(records[0].Time(), 1'700'000'000);
  EXPECT_EQ(records[0].RemoteParty(), "777100002");
  EXPECT_EQ(records[0].MessageFile(), "20231114-221320-777100002.wav");
  EXPECT_EQ(control_.Calls().Size(), 0u);
}

TEST_F(CallControlTest, ShortCallPlaysNoEndTone) {
  control_.OnIncomingCall(Incoming("in"));
  CallInfo c = Incoming("in");
  c.startTimeMs = 1'700'000'000'000;
  control_.OnCallEstablished(c);
  c.endTimeMs = c.startTimeMs + 400;
  control_.OnCallCleared(c);
  window_.Drain();
  EXPECT_TRUE(window_.tones.empty());
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].Duration(), 0);
  EXPECT_EQ(Records()[0].Flags(), 1);
}

TEST_F(CallControlTest, HistoryIsPrunedAfterEachCall) {
  settings_.callsMaxCalls = 2;
  for (int i = 0; i < 4; ++i) {
    const std::string token = "in" + std::to_string(i);
    control_.OnIncomingCall(Incoming(token));
    CallInfo c = Incoming(token);
    c.endReason = 6;
    c.endTimeMs = 1'700'000'000'000 + i * 1000;
    control_.OnCallCleared(c);
    window_.Drain();
  }
  int kept = 0;
  for (int i = 0; i < store_->GetRecordCount("Call"); ++i) {
    store::CallRecord r;
    if (store_->GetRecord(i, r)) ++kept;
  }
  EXPECT_EQ(kept, 2);
}

// What the status says when nothing else is to be said, most urgent first: Offline, calls
// missed since the call list was looked at, no sound device; "Ready" only when all is well.
// A call that cannot be placed while Offline says that the program is offline.
TEST_F(CallControlTest, IdleTextTellsWhatTheUserMustKnow) {
  auto missCall = [&](const std::string& token) {
    ASSERT_EQ(control_.OnIncomingCall(Incoming(token)), IncomingDecision::Ring);
    CallInfo gone = Incoming(token);
    gone.endReason = 6;  // the caller gave up
    control_.OnCallCleared(gone);
    window_.Drain();
  };
  const auto idle = [&] {
    control_.OnStatusReset();
    return window_.status;
  };
  EXPECT_EQ(idle(), T(msg::MSG_OK));
  control_.SetSoundMissing(true);
  EXPECT_EQ(window_.status, T(msg::MSG_NO_SOUND_DEVICE)) << "told at once";
  EXPECT_EQ(idle(), T(msg::MSG_NO_SOUND_DEVICE));
  missCall("a");
  missCall("b");
  EXPECT_EQ(control_.MissedUnseen(), 2);
  EXPECT_EQ(idle(), "Missed calls: 2");
  control_.SetPresence(0);
  EXPECT_EQ(idle(), T(msg::MSG_PROGRAM_OFFLINE));
  engine_.acceptCalls = false;
  EXPECT_FALSE(control_.DialNumber("12345"));
  EXPECT_EQ(window_.status, T(msg::MSG_PROGRAM_OFFLINE));
  control_.SetPresence(1);
  control_.MissedCallsSeen();
  EXPECT_EQ(control_.MissedUnseen(), 0);
  EXPECT_EQ(idle(), T(msg::MSG_NO_SOUND_DEVICE));
  control_.SetSoundMissing(false);
  EXPECT_EQ(idle(), T(msg::MSG_OK));
}

TEST_F(CallControlTest, PlacedCallsAndTheirRecords) {
  // Refused by the stack: nothing is kept.
  engine_.acceptCalls = false;
  EXPECT_FALSE(control_.DialNumberAsIs("12345"));
  EXPECT_EQ(control_.State(), CallState::Idle);
  EXPECT_EQ(window_.status, T(msg::MSG_INVALID_ADDRESS));
  EXPECT_EQ(control_.Calls().Size(), 0u);

  // Placed and refused by the gatekeeper: bit 1, duration 0, the time it ended.
  engine_.acceptCalls = true;
  ASSERT_TRUE(control_.DialNumberAsIs("12345"));
  EXPECT_EQ(control_.State(), CallState::Calling);
  EXPECT_EQ(window_.status, T(msg::MSG_CALLING_TO) + "12345");
  EXPECT_FALSE(control_.DialNumberAsIs("999"));  // a current call exists
  CallInfo failed;
  failed.token = "ip$127.0.0.1:1720/1";
  failed.remotePartyName = "12345";
  failed.endReason = 10;
  failed.endTimeMs = 1'700'000'100'900;
  control_.OnCallCleared(failed);
  window_.Drain();
  EXPECT_EQ(window_.status, T(msg::MSG_ENDED_BY_NO_USER));
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].Flags(), 2);
  EXPECT_EQ(Records()[0].Duration(), 0);
  EXPECT_EQ(Records()[0].Time(), 1'700'000'100);
  EXPECT_EQ(Records()[0].RemoteParty(), "12345");
}

// While a call is up its quality is shown and refreshed by QualityTimer; the texts of known
// and unknown figures; a refused second call leaves the figure alone; the end clears it.
TEST_F(CallControlTest, CallQualityIsShownWhileTheCallIsUp) {
  ASSERT_EQ(control_.OnIncomingCall(Incoming("first")), IncomingDecision::Ring);
  window_.Drain();
  EXPECT_EQ(window_.quality, QString());
  control_.OnCallEstablished(Incoming("first"));
  window_.Drain();
  EXPECT_EQ(window_.quality, T(msg::MSG_CALL_QUALITY_UNKNOWN));
  EXPECT_EQ(window_.quality, "Call quality: unknown");
  ASSERT_EQ(window_.timers.count(telephony::kQualityTimer), 1u);
  EXPECT_EQ(window_.timers[telephony::kQualityTimer], CallControl::kQualityRefreshMs);

  const struct {
    double mos, loss, jitter;
    int rtt;
    const char* text;
  } cases[] = {
      {4.12, 0.49, 12.4, 40, "Call quality: MOS 4.1 (loss 0.5%, jitter 12 ms, round trip 40 ms)"},
      {1.0, 20.0, 0.0, 0, "Call quality: MOS 1.0 (loss 20.0%, jitter 0 ms, round trip 0 ms)"},
      {3.66, 0.0, -1, 310, "Call quality: MOS 3.7 (loss 0.0%, jitter - ms, round trip 310 ms)"},
  };
  for (const auto& c : cases) {
    engine_.quality = {};
    engine_.quality.known = true;
    engine_.quality.mos = c.mos;
    engine_.quality.lossPercent = c.loss;
    engine_.quality.jitterMs = c.jitter;
    engine_.quality.roundTripMs = c.rtt;
    control_.OnQualityTimer();
    EXPECT_EQ(window_.quality, QString(c.text));
  }
  // Measured figures are shown before a MOS can be given (no reports yet, a codec without a
  // rating): never "unknown" while loss, jitter or round trip is known.
  engine_.quality = {};
  engine_.quality.lossPercent = 0;
  engine_.quality.jitterMs = 2;
  control_.OnQualityTimer();
  EXPECT_EQ(window_.quality, "Call quality: MOS - (loss 0.0%, jitter 2 ms, round trip - ms)");
  EXPECT_EQ(engine_.qualityAsked.back(), "first");
  engine_.quality = {};  // absurd reports: the figure goes back to unknown
  control_.OnQualityTimer();
  EXPECT_EQ(window_.quality, T(msg::MSG_CALL_QUALITY_UNKNOWN));

  // A second call is refused: the figure stays with the first.
  EXPECT_EQ(control_.OnIncomingCall(Incoming("second", "100007")), IncomingDecision::Refuse);
  CallInfo refused = Incoming("second", "100007");
  refused.endReason = 2;
  control_.OnCallCleared(refused);
  window_.Drain();
  EXPECT_EQ(window_.quality, T(msg::MSG_CALL_QUALITY_UNKNOWN));
  EXPECT_EQ(window_.timers.count(telephony::kQualityTimer), 1u);

  CallInfo ended = Incoming("first");
  ended.endReason = 3;
  control_.OnCallCleared(ended);
  window_.Drain();
  EXPECT_EQ(window_.quality, QString());
  EXPECT_EQ(window_.timers.count(telephony::kQualityTimer), 0u);
  // A timer that fired late finds no call: it stops and shows nothing.
  window_.timers[telephony::kQualityTimer] = CallControl::kQualityRefreshMs;
  const size_t asked = engine_.qualityAsked.size();
  control_.OnQualityTimer();
  EXPECT_EQ(window_.quality, QString());
  EXPECT_EQ(window_.timers.count(telephony::kQualityTimer), 0u);
  EXPECT_EQ(engine_.qualityAsked.size(), asked);
}

TEST_F(CallControlTest, KeysDuringTalkSendTonesAndNumberInputKeepsTheCall) {
  ASSERT_TRUE(control_.DialNumberAsIs("12345"));
  CallInfo up;
  up.token = "ip$127.0.0.1:1720/1";
  up.remotePartyName = "12345";
  up.remotePartyNumber = "12345";
  up.startTimeMs = 1'700'000'000'000;
  control_.OnCallEstablished(up);
  window_.Drain();
  ASSERT_EQ(control_.State(), CallState::Talking);
  control_.PressKey(1);
  control_.PressKey(14);
  control_.PressKey(15);
  EXPECT_EQ(engine_.tones, (std::vector<std::string>{up.token + ":1", up.token + ":*", up.token + ":#"}));
  EXPECT_TRUE(control_.DialBuffer().isEmpty());

  // A hand-over, "+" and Backspace during the call edit the display only.
  control_.SetDialBuffer("555");
  control_.NumberChanged();
  control_.Append('+');
  control_.Backspace();
  EXPECT_EQ(control_.DialBuffer(), "555");
  EXPECT_EQ(window_.number, "555");
  EXPECT_EQ(control_.State(), CallState::Talking);
  EXPECT_EQ(window_.timers.count(telephony::kDialTimer), 0u);

  // The cancel action still hangs up.
  control_.CancelAction();
  EXPECT_EQ(control_.State(), CallState::HangingUp);
  EXPECT_EQ(window_.status, T(msg::MSG_HANGING_UP));
  EXPECT_EQ(engine_.cleared, std::vector<std::string>{up.token});
  up.endReason = 0;
  up.endTimeMs = up.startTimeMs + 2000;
  control_.OnCallCleared(up);
  window_.Drain();
  // The number waits to be dialled or cleared.
  EXPECT_EQ(control_.State(), CallState::EnteringNumber);
  EXPECT_EQ(window_.status, T(msg::MSG_ENDED_BY_LOCAL_USER));
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].Flags(), 0);
  EXPECT_EQ(Records()[0].Duration(), 2);
  control_.DialAction();
  EXPECT_EQ(engine_.placed.back(), "555");
}

TEST_F(CallControlTest, AnsweringMachineAfterRings) {
  settings_.incomingMode = 1;
  settings_.incomingRings = 2;
  settings_.autoAnswerMaxDuration = 2;
  control_.OnIncomingCall(Incoming("in"));
  control_.OnRingCycle();
  window_.Drain();
  EXPECT_TRUE(engine_.answered.empty());
  control_.OnRingCycle();
  EXPECT_EQ(engine_.mode.load(), MediaMode::AnswerWithGreeting);
  window_.Drain();
  EXPECT_EQ(engine_.answered, std::vector<std::string>{"in"});
  EXPECT_FALSE(window_.ringing);
  control_.OnGreetingFinished();
  window_.Drain();
  EXPECT_EQ(window_.timers[telephony::kMessageLimitTimer], 120000);
  control_.OnMessageLimit();
  EXPECT_EQ(control_.State(), CallState::HangingUp);
  EXPECT_EQ(engine_.cleared, std::vector<std::string>{"in"});
}

// The status of an established incoming call tells who took it: the user (talking) or the
// answering machine, at once under DoNotDisturb or after the rings of auto-answer.
TEST_F(CallControlTest, EstablishedCallSaysWhetherTheMachineTakesAMessage) {
  const struct {
    const char* name;
    int presence;
    int mode;          // IncomingMode
    bool userAnswers;  // the dial action before the rings are over
    int text;
  } cases[] = {
      {"user", 1, 1, true, msg::MSG_TALKING_WITH},
      {"do not disturb", 2, 0, false, msg::MSG_TAKING_MESSAGE},
      {"after rings", 1, 1, false, msg::MSG_TAKING_MESSAGE},
  };
  settings_.incomingRings = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    control_.SetPresence(c.presence);
    settings_.incomingMode = c.mode;
    const std::string token = std::string("m") + c.name;
    control_.OnIncomingCall(Incoming(token));
    if (c.userAnswers) control_.DialAction();
    else if (c.presence == 1) control_.OnRingCycle();
    window_.Drain();
    control_.OnCallEstablished(Incoming(token));
    window_.Drain();
    EXPECT_EQ(window_.status, T(c.text) + " 777100002 (Anna)");
    CallInfo cleared = Incoming(token);
    cleared.endTimeMs = 1'700'000'000'000;
    control_.OnCallCleared(cleared);
    window_.Drain();
  }
  // An outgoing call afterwards is a conversation again.
  control_.SetPresence(2);
  ASSERT_TRUE(control_.DialNumberAsIs("777100002"));
  CallInfo out;
  out.token = engine_.placed.empty() ? "" : "ip$127.0.0.1:1720/" + std::to_string(engine_.next);
  out.remotePartyName = "777100002";
  control_.OnCallEstablished(out);
  window_.Drain();
  EXPECT_EQ(window_.status, T(msg::MSG_TALKING_WITH) + " 777100002 (Anna)");
}

// A registration attempt shows that it runs while nothing else owns the status line.
TEST_F(CallControlTest, RegisteringIsShownWhileIdle) {
  window_.timers[telephony::kStatusResetTimer] = 5000;
  control_.ShowRegistering();
  EXPECT_EQ(window_.status, T(msg::MSG_REGISTERING));
  EXPECT_EQ(window_.timers.count(telephony::kStatusResetTimer), 0u);  // stays until the result
  control_.Append('5');
  window_.status.clear();
  control_.ShowRegistering();
  EXPECT_TRUE(window_.status.isEmpty());  // the number being entered keeps the line
}

TEST_F(CallControlTest, ForwardingAfterRings) {
  settings_.incomingMode = 2;
  settings_.incomingRings = 1;
  settings_.transferNumber = "74950001122";
  control_.OnIncomingCall(Incoming("in"));
  window_.Drain();
  control_.OnRingCycle();
  window_.Drain();
  EXPECT_EQ(engine_.forwarded, std::vector<std::string>{"in>74950001122"});
  EXPECT_EQ(engine_.mode.load(), MediaMode::Silent);
  EXPECT_EQ(control_.State(), CallState::Idle);
  EXPECT_FALSE(window_.ringing);
  window_.status = "forwarded";
  CallInfo gone = Incoming("in");
  gone.endReason = 13;
  control_.OnCallCleared(gone);
  window_.Drain();
  EXPECT_EQ(window_.status, "forwarded");  // forwarded by us: nothing appended
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(control_.Calls().Size(), 0u);
}

TEST_F(CallControlTest, ForwardingCasesThatKeepRinging) {
  settings_.incomingMode = 2;
  settings_.incomingRings = 3;
  control_.OnIncomingCall(Incoming("in"));
  for (int i = 0; i < 5; ++i) control_.OnRingCycle();
  window_.Drain();
  EXPECT_TRUE(engine_.forwarded.empty());  // no TransferNumber: the call rings on
  EXPECT_EQ(control_.State(), CallState::Ringing);

  settings_.transferNumber = "555";
  engine_.transferWorks = false;
  engine_.mode = MediaMode::RingBack;
  control_.OnRingCycle();
  window_.Drain();
  EXPECT_EQ(engine_.forwarded.size(), 1u);
  EXPECT_EQ(control_.State(), CallState::Ringing);  // the transfer failed: still ringing
  EXPECT_EQ(engine_.mode.load(), MediaMode::RingBack);
}

TEST_F(CallControlTest, CallForwardedByTheOtherSideAppendsText) {
  ASSERT_TRUE(control_.DialNumberAsIs("12345"));
  window_.status = "x";
  CallInfo c;
  c.token = "ip$127.0.0.1:1720/1";
  c.endReason = 13;
  control_.OnCallCleared(c);
  window_.Drain();
  EXPECT_EQ(window_.status, "x" + T(msg::MSG_ENDED_BY_CALL_FORWARDED));
  EXPECT_EQ(window_.timers.count(telephony::kStatusResetTimer), 1u);
  EXPECT_TRUE(Records().empty());
}

TEST_F(CallControlTest, DialTimerAndKeysOutsideCalls) {
  control_.PressKey(14);  // "*" first becomes "+"
  control_.PressKey(1);
  control_.PressKey(14);
  EXPECT_EQ(control_.DialBuffer(), "+1*");
  EXPECT_EQ(window_.timers[telephony::kDialTimer], 5000);
  for (int i = 0; i < 30; ++i) control_.PressKey(2);
  EXPECT_EQ(control_.DialBuffer().size(), CallControl::kMaxTyped);
  control_.CancelAction();
  EXPECT_EQ(control_.State(), CallState::Idle);
  EXPECT_TRUE(control_.DialBuffer().isEmpty());
}

}  // namespace
