#include "telephony/CallControl.h"

#include <chrono>

#include "core/MessageCatalogue.h"
#include "core/MessageFormat.h"
#include "core/MessageIds.h"
#include "platform/Trace.h"
#include "store/Store.h"
#include "telephony/NumberTranslation.h"

namespace telephony {
namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

QString Text(int index) { return core::Catalogue().GetText(index); }

}  // namespace

CallControl::CallControl(CallWindow& window, const core::Settings& settings, RecentNumbers& recent)
    : window_(window), settings_(settings), recent_(recent) {}

void CallControl::SetState(core::CallState state) {
  core::CallState old = state_.exchange(state);
  ringCount_ = 0;
  if (old != state)
    QTRACE(3, "CALL", "state " << core::CallStateName(old) << " -> " << core::CallStateName(state));
}

void CallControl::SetDialBuffer(const QByteArray& number) {
  dialBuffer_ = number.left(kMaxDialBuffer);
  if (int nul = dialBuffer_.indexOf('\0'); nul >= 0) dialBuffer_.truncate(nul);
}

void CallControl::SetPresence(int index) {
  if (index < 0 || index > 2) return;
  presence_ = index;
}

bool CallControl::CallInProgress() const {
  const core::CallState s = State();
  return core::InCall(s) || s == core::CallState::HangingUp;
}

void CallControl::PressKey(int key) {
  if (key < 0 || key > 15) return;
  window_.PlayKeyTone(key);
  char c = key <= 9 ? static_cast<char>('0' + key) : key == 14 ? '*' : key == 15 ? '#' : '\0';
  if (c == '\0') return;
  switch (State()) {
    case core::CallState::Idle:
      Append(c == '*' ? '+' : c);
      break;
    case core::CallState::EnteringNumber:
      Append(c);
      break;
    case core::CallState::Talking: {
      std::optional<ActiveCall> current = calls_.Current();
      if (!current || !engine_) break;
      if (engine_->SendTone(current->token, c))
        QTRACE(4, "CALL", "user input tone " << c << " sent");
      else
        QTRACE(2, "CALL", "user input tone " << c << " not sent: the call is gone or has no control channel");
      break;
    }
    default:
      break;
  }
}

void CallControl::Append(char c) {
  if (dialBuffer_.size() < kMaxTyped) dialBuffer_.append(c);
  NumberChanged();
}

void CallControl::Backspace() {
  if (dialBuffer_.isEmpty()) return;
  dialBuffer_.chop(1);
  window_.ShowNumber(QString::fromUtf8(dialBuffer_));
  if (CallInProgress()) return;
  SetState(dialBuffer_.isEmpty() ? core::CallState::Idle : core::CallState::EnteringNumber);
}

void CallControl::Paste(const QByteArray& text) {
  for (char c : text) {
    if (dialBuffer_.size() >= kMaxTyped) break;
    if (c == '\0' || c == '\r' || c == '\n') continue;
    dialBuffer_.append(c);
  }
  NumberChanged();
}

void CallControl::ChooseRecentNumber(int slot) {
  QString number = recent_.At(slot);
  if (number.isEmpty()) return;
  QByteArray text = "+" + number.toUtf8();
  dialBuffer_ = text.left(kMaxTyped);
  NumberChanged();
}

void CallControl::NumberChanged() {
  window_.ShowNumber(QString::fromUtf8(dialBuffer_));
  QTRACE(4, "CALL", "number \"" << dialBuffer_.toStdString() << "\"");
  if (CallInProgress()) {
    // The call keeps the state; the number waits in the display until the call has ended.
    QTRACE(4, "CALL", "number kept in the display during the call");
    return;
  }
  if (!dialBuffer_.isEmpty()) {
    SetState(core::CallState::EnteringNumber);
    if (settings_.dialTimeout > 0) {
      window_.StartTimer(kDialTimer, settings_.dialTimeout * 1000);
      QTRACE(5, "CALL", "DialTimer started for " << settings_.dialTimeout << " s");
    }
  } else {
    SetState(core::CallState::Idle);
    window_.StopTimer(kDialTimer);
  }
}

void CallControl::OnDialTimer() {
  DialNumber(QString::fromUtf8(dialBuffer_));
  dialBuffer_.clear();
  window_.ShowNumber({});
}

void CallControl::DialAction() {
  if (State() == core::CallState::EnteringNumber) {
    DialNumber(QString::fromUtf8(dialBuffer_));
    dialBuffer_.clear();
    window_.ShowNumber({});
  } else {
    Answer();
  }
}

void CallControl::CancelAction() {
  window_.StopRinging();
  if (State() == core::CallState::EnteringNumber) {
    dialBuffer_.clear();
    NumberChanged();
  } else if (core::InCall(State())) {
    HangUp();
  }
}

bool CallControl::DialNumber(const QString& number) { return Place(number, true); }

bool CallControl::DialNumberAsIs(const QString& number) { return Place(number, false); }

bool CallControl::Place(const QString& number, bool translate) {
  window_.StopTimer(kDialTimer);
  if (number.isEmpty() || calls_.Current()) return false;
  SetState(core::CallState::Calling);
  callWithoutSound_ = false;
  QString target = number;
  if (translate) {
    target = TranslateDialledNumber(number, settings_);
    recent_.AddRecentNumber(target);
  }
  window_.SetStatusText(Text(msg::MSG_CALLING_TO) + window_.DisplayName(target));
  QTRACE(3, "CALL", "calling " << target.toStdString());
  std::string token;
  std::unique_lock<std::mutex> placing(placing_);
  if (engine_ && engine_->PlaceCall(target, token)) {
    calls_.Add(ActiveCall{token, ActiveCall::kOutgoing, target, {}});
    placing.unlock();
    QTRACE(3, "CALL", "call " << token << " placed");
    return true;
  }
  placing.unlock();
  QTRACE(2, "CALL", "the call to " << target.toStdString() << " could not be placed");
  SetState(core::CallState::Idle);
  // Offline there is no gatekeeper to route the number: that is what the user must hear.
  const bool offline = Presence() == static_cast<int>(core::PresenceStatus::Offline);
  window_.SetStatusText(Text(offline ? msg::MSG_PROGRAM_OFFLINE : msg::MSG_INVALID_ADDRESS));
  return false;
}

bool CallControl::Answer() {
  window_.StopRinging();
  std::optional<ActiveCall> current = calls_.Current();
  if (!current || !engine_) return false;
  QTRACE(3, "CALL", "answering " << current->token);
  return engine_->AnswerCall(current->token);
}

void CallControl::HangUp() {
  std::optional<ActiveCall> current = calls_.Current();
  if (!current) {
    SetState(core::CallState::Idle);
    return;
  }
  // The state goes first: the stack may report the call cleared before ClearCall returns.
  SetState(core::CallState::HangingUp);
  window_.SetStatusText(Text(msg::MSG_HANGING_UP));
  QTRACE(3, "CALL", "hanging up " << current->token);
  if (engine_ && !engine_->HangUpCall(current->token))
    QTRACE(2, "CALL", "call " << current->token << " already gone");
}

void CallControl::ForwardRingingCall() {
  std::optional<ActiveCall> current = calls_.Current();
  if (!current || !engine_) return;
  const std::string target = settings_.transferNumber.toStdString();
  if (target.empty()) return;
  forwardedByUs_ = true;
  engine_->SetMediaMode(MediaMode::Silent);
  if (!engine_->ForwardCall(current->token, target)) {
    forwardedByUs_ = false;
    engine_->SetMediaMode(MediaMode::RingBack);
    QTRACE(2, "CALL", "call " << current->token << " could not be forwarded to " << target);
    return;
  }
  window_.StopRinging();
  SetState(core::CallState::Idle);
  QTRACE(3, "CALL", "call " << current->token << " forwarded to " << target);
}

void CallControl::OnMessageLimit() {
  window_.StopTimer(kMessageLimitTimer);
  if (core::InCall(State())) {
    QTRACE(3, "CALL", "message time over");
    HangUp();
  }
}

void CallControl::ShowStatusMessage(const QString& text) {
  window_.SetStatusText(text);
  window_.StartTimer(kStatusResetTimer, kStatusResetMs);
}

void CallControl::ShowRegistering() {
  if (State() != core::CallState::Idle) return;  // a call or a number owns the status line
  window_.StopTimer(kStatusResetTimer);
  window_.SetStatusText(Text(msg::MSG_REGISTERING));
}

void CallControl::OnStatusReset() {
  window_.StopTimer(kStatusResetTimer);
  if (State() == core::CallState::Idle) window_.SetStatusText(IdleText());
}

QString CallControl::IdleText() const {
  if (Presence() == static_cast<int>(core::PresenceStatus::Offline)) return Text(msg::MSG_PROGRAM_OFFLINE);
  if (const int missed = missedUnseen_.load(); missed > 0)
    return core::FormatMessage(Text(msg::MSG_MISSED_CALLS), {QString::number(missed)});
  if (soundMissing_) return Text(msg::MSG_NO_SOUND_DEVICE);
  return Text(msg::MSG_OK);
}

void CallControl::MissedCallsSeen() {
  if (missedUnseen_.exchange(0) == 0) return;
  QTRACE(3, "CALL", "missed calls seen");
  if (State() == core::CallState::Idle && !window_.IsTimerActive(kStatusResetTimer)) window_.SetStatusText(IdleText());
}

void CallControl::SetSoundMissing(bool missing) {
  if (soundMissing_.exchange(missing) == missing) return;
  QTRACE(2, "CALL", (missing ? "no sound device opens: the user is told" : "a sound device opens again"));
  if (missing) {
    ShowStatusMessage(Text(msg::MSG_NO_SOUND_DEVICE));
  } else if (State() == core::CallState::Idle && !window_.IsTimerActive(kStatusResetTimer)) {
    window_.SetStatusText(IdleText());
  }
}

void CallControl::OnCallWithoutSound(const std::string& token) {
  Ui([this, token] {
    if (!calls_.IsCurrent(token) || callWithoutSound_) return;
    callWithoutSound_ = true;
    QTRACE(2, "CALL", "call " << token << " has no sound device: the user is told");
    window_.AppendStatusText(QLatin1Char(' ') + Text(msg::MSG_CALL_WITHOUT_SOUND));
  });
}

// --- Stack and audio threads -------------------------------------------------------------

IncomingDecision CallControl::OnIncomingCall(const CallInfo& call) {
  const QString party = NormaliseCallerNumber(call.remotePartyName);
  QTRACE(3, "CALL", "incoming call " << call.token << " from " << party.toStdString() << " (\""
                                     << call.remotePartyName << "\")");
  auto denied = [&] {
    const QString text = Text(msg::MSG_CALL_DENIED) + " " + party;
    Ui([this, text] { window_.SetStatusText(text); });
    QTRACE(3, "CALL", "call " << call.token << " refused: another call is current");
    return IncomingDecision::Refuse;
  };
  if (calls_.Current()) return denied();
  if (window_.IsBlockedCaller(party)) {
    QTRACE(3, "CALL", "call " << call.token << " from a blocked caller refused");
    return IncomingDecision::Refuse;
  }
  if (!calls_.AddIfNoCurrent(ActiveCall{call.token, ActiveCall::kIncoming, party, {}})) return denied();
  machineAnswers_ = false;
  callWithoutSound_ = false;
  const QString name = window_.DisplayName(party);
  const QString text =
      Text(call.transferred ? msg::MSG_INCOMING_TRANSFER : msg::MSG_INCOMING_CALL) + " " + name;
  Ui([this, text] { window_.SetStatusText(text); });
  const int presence = Presence();
  if (presence == static_cast<int>(core::PresenceStatus::DoNotDisturb)) {
    machineAnswers_ = true;
    SetState(core::CallState::AutoAnswering);
    return IncomingDecision::AnswerWithGreeting;
  }
  SetState(core::CallState::Ringing);
  Ui([this] { window_.StartRinging(); });
  return presence == static_cast<int>(core::PresenceStatus::Online) ? IncomingDecision::Ring
                                                                     : IncomingDecision::Refuse;
}

void CallControl::OnQualityTimer() {
  std::optional<ActiveCall> current = calls_.Current();
  if (!current || current->state != ActiveCall::kEstablished || !engine_) {
    window_.StopTimer(kQualityTimer);
    return;
  }
  const QString text = QualityText(engine_->GetCallQuality(current->token));
  QTRACE(4, "CALL", "call " << current->token << ": " << text.toStdString());
  window_.ShowCallQuality(text);
}

QString CallControl::QualityText(const h323::CallQuality& quality) {
  if (!quality.AnyMeasured()) return Text(msg::MSG_CALL_QUALITY_UNKNOWN);
  // Each figure as soon as it is measured ("-" until then); the MOS once all three are known.
  const QString none = QStringLiteral("-");
  const QString mos = quality.known ? QString::number(quality.mos, 'f', 1) : none;
  const QString loss = quality.lossPercent < 0 ? none : QString::number(quality.lossPercent, 'f', 1);
  const QString jitter = quality.jitterMs < 0 ? none : QString::number(quality.jitterMs, 'f', 0);
  const QString roundTrip = quality.roundTripMs < 0 ? none : QString::number(quality.roundTripMs);
  return core::FormatMessage(Text(msg::MSG_CALL_QUALITY), {mos, loss, jitter, roundTrip});
}

void CallControl::OnCallEstablished(const CallInfo& call) {
  { std::lock_guard<std::mutex> placed(placing_); }
  const QString party = EstablishedParty(call);
  if (calls_.OtherEstablished(call.token)) {
    QTRACE(2, "CALL", "call " << call.token << " established while another call is up");
    return;
  }
  calls_.Establish(call.token, party);
  // A call the answering machine took says so: the caller is leaving a message.
  const bool machine = machineAnswers_.load() && call.received;
  const QString text = Text(machine ? msg::MSG_TAKING_MESSAGE : msg::MSG_TALKING_WITH) + " " + window_.DisplayName(party);
  const std::int64_t now = NowMs() / 1000;
  Ui([this, text, now] {
    window_.StopRinging();
    window_.SetStatusText(text);
    if (callWithoutSound_) window_.AppendStatusText(QLatin1Char(' ') + Text(msg::MSG_CALL_WITHOUT_SOUND));
    window_.CallTimeStarted(now);
    // Unknown until the first reports of both sides arrive.
    window_.ShowCallQuality(QualityText({}));
    window_.StartTimer(kQualityTimer, kQualityRefreshMs);
  });
  SetState(core::CallState::Talking);
  QTRACE(3, "CALL", "call " << call.token << " established with " << party.toStdString());
}

void CallControl::OnCallCleared(const CallInfo& call) {
  { std::lock_guard<std::mutex> placed(placing_); }
  const bool forwarded = forwardedByUs_.exchange(false);
  QTRACE(3, "CALL", "call " << call.token << " cleared, end reason " << call.endReason);
  if (call.endReason == 13) {
    const bool current = calls_.IsCurrent(call.token);
    calls_.Remove(call.token);
    Ui([this, forwarded, current] {
      if (current) {
        window_.StopTimer(kQualityTimer);
        window_.ShowCallQuality(QString());
      }
      if (!forwarded) window_.AppendStatusText(Text(msg::MSG_ENDED_BY_CALL_FORWARDED));
      window_.StartTimer(kStatusResetTimer, kStatusResetMs);
    });
    return;
  }
  std::optional<ActiveCall> active = calls_.Find(call.token);
  if (!active || !calls_.IsCurrent(call.token)) {
    // A refused second call or blocked caller: nothing is kept or shown.
    calls_.Remove(call.token);
    return;
  }
  if (engine_) engine_->FinishRecording();
  Ui([this] {
    window_.StopTimer(kMessageLimitTimer);
    window_.StopTimer(kQualityTimer);
    window_.ShowCallQuality(QString());
    window_.StopRinging();
  });
  // The recording file name may have been set since the entry was copied.
  active = calls_.Find(call.token).value_or(*active);
  const store::CallRecord record = BuildCallRecord(call, *active, NowMs());
  calls_.Remove(call.token);
  SetState(core::CallState::Idle);
  if (store_) {
    if (store_->AppendRecord(record) < 0)
      QTRACE(1, "CALL", "the call record could not be stored");
    else
      QTRACE(4, "CALL", "call record stored: flags " << record.Flags() << ", " << record.Duration()
                                                    << " s, reason " << record.EndReason() << ", party "
                                                    << record.RemoteParty() << ", file \"" << record.MessageFile()
                                                    << "\"");
  }
  const QString text = Text(EndReasonText(call.endReason));
  const int maxCalls = settings_.callsMaxCalls;
  const int maxDays = settings_.callsMaxDays;
  Ui([this, text] {
    window_.SetStatusText(text);
    window_.CallTimeEnded();
    window_.StartTimer(kStatusResetTimer, kStatusResetMs);
    // A number typed during the call waits to be dialled or cleared.
    if (State() == core::CallState::Idle && !dialBuffer_.isEmpty()) SetState(core::CallState::EnteringNumber);
  });
  if (store_) store_->PruneCalls(maxCalls, maxDays);
  // Calls the user did not take part in: missed ones, and messages the machine recorded.
  if (record.Incoming() && !forwarded) {
    const bool missed = record.Failed();
    const bool message = !missed && machineAnswers_.load() && !record.MessageFile().empty();
    if (missed || message) {
      const QString party = window_.DisplayName(QString::fromStdString(record.RemoteParty()));
      Ui([this, missed, party] {
        if (missed) {
          ++missedUnseen_;
          window_.CallMissed(party);
        } else {
          window_.MessageLeft(party);
        }
      });
    }
  }
  const bool lastedSecond = record.Duration() >= 1;
  Ui([this, lastedSecond] {
    if (!destroying_) window_.ReloadCallList();
    if (lastedSecond) window_.PlayKeyTone(0);
    window_.ClearLevelIndicators();
  });
}

void CallControl::OnRingCycle() {
  const int rings = ++ringCount_;
  QTRACE(5, "CALL", "ring cycle " << rings);
  if (rings < settings_.incomingRings) return;
  switch (settings_.incomingMode) {
    case 1:
      if (!engine_) return;
      QTRACE(3, "CALL", "answering machine takes the call after " << rings << " rings");
      machineAnswers_ = true;
      engine_->SetMediaMode(MediaMode::AnswerWithGreeting);
      Ui([this] { Answer(); });
      break;
    case 2:
      // The forward number is read on the user-interface thread, where the dialog changes it.
      Ui([this] {
        if (settings_.transferNumber.isEmpty() || State() != core::CallState::Ringing) return;
        ringCount_ = 0;
        ForwardRingingCall();
      });
      break;
    default:
      break;
  }
}

void CallControl::OnGreetingFinished() {
  Ui([this] {
    const int minutes = settings_.autoAnswerMaxDuration;
    if (minutes > 0 && core::InCall(State())) window_.StartTimer(kMessageLimitTimer, minutes * 60000);
  });
}

void CallControl::OnRecordingOpened(const std::string& token, const std::string& fileName) {
  if (!calls_.SetRecordingFile(token, fileName))
    QTRACE(2, "CALL", "recording " << fileName << " opened for unknown call " << token);
}

// --- Rules -----------------------------------------------------------------------------------

std::string CallControl::CutPartyText(const std::string& text) {
  std::string s = text;
  if (std::size_t bar = s.find('|'); bar != std::string::npos) s.resize(bar);
  if (std::size_t bracket = s.find('['); bracket != std::string::npos) {
    s.resize(bracket);
    while (!s.empty() && s.back() == ' ') s.pop_back();
  }
  return s;
}

QString CallControl::NormaliseCallerNumber(const std::string& name) {
  std::string s = CutPartyText(name);
  if (std::size_t blank = s.find(' '); blank != std::string::npos) s.resize(blank);
  if (s.empty()) return QStringLiteral("Unknown");
  for (char c : s)
    if (c < '0' || c > '9') return QStringLiteral("Unknown");
  if (s.rfind("777", 0) != 0) s = "777" + s;
  return QString::fromStdString(s);
}

QString CallControl::EstablishedParty(const CallInfo& call) {
  if (call.received) return NormaliseCallerNumber(call.remotePartyNumber);
  std::string party = call.remotePartyName;
  if (party == "Unknown" || party.size() < call.remotePartyNumber.size()) party = call.remotePartyNumber;
  return QString::fromUtf8(CutPartyText(party));
}

int CallControl::EndReasonText(int reason) {
  if (reason >= 0 && reason <= 24) return msg::MSG_ENDED_BY_LOCAL_USER + reason;
  if (reason == 25) return msg::MSG_ENDED_BY_GK_UNREACHABLE;  // the admission went unanswered
  return msg::MSG_ENDED_BY_UNKNOWN_REASON;
}

store::CallRecord CallControl::BuildCallRecord(const CallInfo& call, const ActiveCall& active, std::int64_t nowMs) {
  store::CallRecord record;
  const bool connected = call.startTimeMs > 0;
  const std::int64_t endMs = call.endTimeMs > 0 ? call.endTimeMs : nowMs;
  std::int32_t flags = 0;
  if (call.received) flags |= store::CallRecord::kIncoming;
  if (!connected) flags |= store::CallRecord::kFailed;
  record.SetFlags(flags);
  const std::int64_t lengthMs = connected && endMs > call.startTimeMs ? endMs - call.startTimeMs : 0;
  record.SetDuration(static_cast<std::int32_t>((lengthMs + 500) / 1000));
  record.SetEndReason(call.endReason);
  record.SetTime(static_cast<std::int32_t>((connected ? call.startTimeMs : endMs) / 1000));
  const std::string party = active.party.toStdString();
  record.SetRemoteParty(party.empty() ? call.remotePartyName : party);
  record.SetMessageFile(active.recordingFile);
  return record;
}

}  // namespace telephony
