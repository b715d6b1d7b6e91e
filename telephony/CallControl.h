// CallControl: turns the user's actions and the stack's call events into calls. It keeps the
// call state, the number being entered (dialBuffer), the table of active calls, the presence
// status, decides on incoming calls and hands each finished call to the call history.
//
// Threads: the user's actions run on the user-interface thread; OnIncomingCall,
// OnCallEstablished and OnCallCleared on the stack's threads; OnRingCycle and
// OnGreetingFinished on the sending audio thread. Handlers on those threads change the window
// only through CallWindow::RunOnUiThread, in order. callState, ringCount and forwardedByUs are
// atomics; the active calls carry their own lock, which is never held while a stack
// connection is locked (the engine locks connections itself).
//
// Number input during a call (a hand-over, a paste, a recent number, "+", Backspace) edits the
// number display only: the call state stays with the call, so the cancel action still hangs
// up, and no DialTimer starts. When the call has ended, a number left in the display puts call
// control into EnteringNumber, so that the dial action places it and the cancel action clears
// it.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "core/CallState.h"
#include "core/Settings.h"
#include "store/CallRecord.h"
#include "telephony/ActiveCalls.h"
#include "telephony/CallEngine.h"
#include "telephony/CallWindow.h"
#include "telephony/RecentNumbers.h"

namespace store {
class Store;
}

namespace telephony {

/// Identifiers of the main window's timers that call control starts and stops.
enum CallTimer : int { kDialTimer = 1, kStatusResetTimer = 4, kMessageLimitTimer = 6, kQualityTimer = 7 };

class CallControl {
 public:
  /// Most characters dialBuffer takes from keys, "+" and paste.
  static constexpr int kMaxTyped = 26;
  /// Capacity of dialBuffer without its terminator.
  static constexpr int kMaxDialBuffer = 31;
  /// Milliseconds before the idle status text returns.
  static constexpr int kStatusResetMs = 5000;
  /// Milliseconds between refreshes of the call quality shown while a call is up.
  static constexpr int kQualityRefreshMs = 3000;

  CallControl(CallWindow& window, const core::Settings& settings, RecentNumbers& recent);

  /// The endpoint that places and handles calls; without one every placement fails.
  void SetEngine(CallEngine* engine) { engine_ = engine; }
  /// The store that receives the call records (none: calls are not kept).
  void SetStore(store::Store* store) { store_ = store; }

  /// The call state.
  core::CallState State() const { return state_.load(); }
  /// Sets the call state (ringCount restarts at every change).
  void SetState(core::CallState state);
  /// The number being entered, UTF-8.
  const QByteArray& DialBuffer() const { return dialBuffer_; }
  /// Replaces dialBuffer (cut to 31 bytes, up to a NUL) without the number-changed step.
  void SetDialBuffer(const QByteArray& number);
  /// The presence status index (0 Offline, 1 Online, 2 DoNotDisturb).
  int Presence() const { return presence_.load(); }
  /// Sets the presence status index (outside 0..2 ignored).
  void SetPresence(int index);
  /// The calls the stack knows.
  const ActiveCalls& Calls() const { return calls_; }
  /// Ring cycles counted since the last state change.
  int RingCount() const { return ringCount_.load(); }

  /// A keypad key: 0-9, 14 "*", 15 "#". Sounds its tone, then appends or sends it by state.
  void PressKey(int key);
  /// Appends C when dialBuffer holds fewer than 26 characters, then the number-changed step.
  void Append(char c);
  /// Backspace: removes the last character (DialTimer left as it is).
  void Backspace();
  /// Paste: appends TEXT up to 26 characters in all, then the number-changed step.
  void Paste(const QByteArray& text);
  /// Recent number SLOT chosen: dialBuffer becomes "+" and the number, cut to 26 characters.
  void ChooseRecentNumber(int slot);
  /// The number-changed step: redraw; EnteringNumber with DialTimer, or Idle (outside calls).
  void NumberChanged();
  /// DialTimer expired: dial dialBuffer, then empty it.
  void OnDialTimer();
  /// The dial action (Dial, OffHook, Enter): dial the entered number, or answer.
  void DialAction();
  /// The cancel action (ESC, Escape, OnHook): stop ringing; clear the number or hang up.
  void CancelAction();
  /// Places a call after number translation; false when nothing was placed.
  bool DialNumber(const QString& number);
  /// Places a call without translation; false when nothing was placed.
  bool DialNumberAsIs(const QString& number);
  /// Answers the current call (ringing stops); false when there is none.
  bool Answer();
  /// Clears the current call as ended by the local user.
  void HangUp();
  /// ForwardCall: transfers the ringing current call to TransferNumber.
  void ForwardRingingCall();
  /// MessageLimitTimer expired: hangs up a call in progress.
  void OnMessageLimit();
  /// Shows TEXT as a status message that gives way to the idle text after 5 seconds.
  void ShowStatusMessage(const QString& text);
  /// StatusResetTimer expired: the idle text while Idle.
  void OnStatusReset();
  /// The status text while nothing else is to be said: that the program is offline, that
  /// calls were missed since the call list was last looked at, that no sound device opens, or
  /// else MSG_OK.
  QString IdleText() const;
  /// Calls missed since the call list was last looked at.
  int MissedUnseen() const { return missedUnseen_.load(); }
  /// The call list was looked at: the missed calls count as seen (the idle text is shown
  /// again while Idle).
  void MissedCallsSeen();
  /// Whether the sound devices open (false: calls have no sound; the idle text says so).
  void SetSoundMissing(bool missing);
  bool SoundMissing() const { return soundMissing_.load(); }
  /// QualityTimer expired: the current established call's quality is shown again.
  void OnQualityTimer();
  /// A registration attempt runs: MSG_REGISTERING while Idle, until the attempt's result.
  void ShowRegistering();
  /// The program shuts down: the call list is no longer reloaded.
  void SetDestroying() { destroying_ = true; }

  // --- Stack and audio threads -----------------------------------------------------------
  /// An incoming call: the decision (and the status and ringing it causes).
  IncomingDecision OnIncomingCall(const CallInfo& call);
  /// The call is up.
  void OnCallEstablished(const CallInfo& call);
  /// The call ended: the record of the current call goes to the store.
  void OnCallCleared(const CallInfo& call);
  /// One ring-back cycle was sent in full.
  void OnRingCycle();
  /// The welcome message ended: MessageLimitTimer starts (AutoAnswerMaxDuration minutes).
  void OnGreetingFinished();
  /// The recording of call TOKEN was opened as FILENAME (inside the recordings directory).
  void OnRecordingOpened(const std::string& token, const std::string& fileName);
  /// A sound channel of call TOKEN runs without a device: the call's status says so.
  void OnCallWithoutSound(const std::string& token);

  // --- Rules ------------------------------------------------------------------------------
  /// A caller's name reduced to its number: cut at "|" and at " [" ; the digits up to the
  /// first blank, with "777" in front unless present; "Unknown" when not all digits.
  static QString NormaliseCallerNumber(const std::string& name);
  /// TEXT cut at its first "|" and at its first "[" with the blanks before it.
  static std::string CutPartyText(const std::string& text);
  /// The party of an established call as call control keeps it.
  static QString EstablishedParty(const CallInfo& call);
  /// The catalogue index of the text of end reason REASON.
  static int EndReasonText(int reason);
  /// The text of QUALITY: "Call quality: MOS 4.1 (loss 0.5%, jitter 12 ms, round trip 40 ms)"
  /// with "-" for what is not known yet, or the unknown text while nothing is measured.
  static QString QualityText(const h323::CallQuality& quality);
  /// The history record of the finished CALL that call control knew as ACTIVE; NOWMS is used
  /// as the end time when the stack gave none.
  static store::CallRecord BuildCallRecord(const CallInfo& call, const ActiveCall& active, std::int64_t nowMs);

 private:
  bool Place(const QString& number, bool translate);
  bool CallInProgress() const;
  void Ui(std::function<void()> task) { window_.RunOnUiThread(std::move(task)); }

  CallWindow& window_;
  const core::Settings& settings_;
  RecentNumbers& recent_;
  CallEngine* engine_ = nullptr;
  store::Store* store_ = nullptr;
  ActiveCalls calls_;
  std::mutex placing_;  // held while a call is placed, so that its events wait for its entry
  std::atomic<core::CallState> state_{core::CallState::Starting};
  std::atomic<int> ringCount_{0};
  std::atomic<int> presence_{0};
  std::atomic<bool> forwardedByUs_{false};
  std::atomic<bool> machineAnswers_{false};  // the answering machine takes the current call
  std::atomic<bool> destroying_{false};
  std::atomic<int> missedUnseen_{0};
  std::atomic<bool> soundMissing_{false};
  std::atomic<bool> callWithoutSound_{false};  // the current call has no sound device (UI thread)
  QByteArray dialBuffer_;
};

}  // namespace telephony
