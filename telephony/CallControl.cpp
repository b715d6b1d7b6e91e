#include "telephony/CallControl.h"

#include "core/MessageCatalogue.h"
#include "core/MessageIds.h"
#include "platform/Trace.h"
#include "telephony/NumberTranslation.h"

namespace telephony {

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
    default:
      // In a call the key belongs to the remote party (user-input tones are sent by the
      // call's owner); in other states it only sounds.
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
  }
}

void CallControl::CancelAction() {
  if (State() == core::CallState::EnteringNumber) {
    dialBuffer_.clear();
    NumberChanged();
  }
}

bool CallControl::DialNumber(const QString& number) { return Place(number, true); }

bool CallControl::DialNumberAsIs(const QString& number) { return Place(number, false); }

bool CallControl::Place(const QString& number, bool translate) {
  window_.StopTimer(kDialTimer);
  if (number.isEmpty() || core::InCall(State())) return false;
  SetState(core::CallState::Calling);
  QString target = number;
  if (translate) {
    target = TranslateDialledNumber(number, settings_);
    recent_.AddRecentNumber(target);
  }
  const auto& texts = core::Catalogue();
  window_.SetStatusText(texts.GetText(msg::MSG_CALLING_TO) + window_.DisplayName(target));
  QTRACE(3, "CALL", "calling " << target.toStdString());
  if (placeCall_ && placeCall_(target)) return true;
  QTRACE(2, "CALL", "the call to " << target.toStdString() << " could not be placed");
  SetState(core::CallState::Idle);
  window_.SetStatusText(texts.GetText(msg::MSG_INVALID_ADDRESS));
  return false;
}

void CallControl::ShowStatusMessage(const QString& text) {
  window_.SetStatusText(text);
  window_.StartTimer(kStatusResetTimer, kStatusResetMs);
}

void CallControl::OnStatusReset() {
  window_.StopTimer(kStatusResetTimer);
  if (State() == core::CallState::Idle) window_.SetStatusText(core::Catalogue().GetText(msg::MSG_OK));
}

}  // namespace telephony
