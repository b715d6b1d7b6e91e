// CallControl: turns the user's dialling actions into calls. It keeps the call state and the
// number being entered (dialBuffer), and tells the window what changed through CallWindow.
// Everything here runs on the user-interface thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

#include "core/CallState.h"
#include "core/Settings.h"
#include "telephony/CallWindow.h"
#include "telephony/RecentNumbers.h"

namespace telephony {

/// Identifiers of the main window's timers that call control starts and stops.
enum CallTimer : int { kDialTimer = 1, kStatusResetTimer = 4 };

class CallControl {
 public:
  /// Places a call to the translated NUMBER; true when the stack accepted it.
  using PlaceCallFunction = std::function<bool(const QString& number)>;

  /// Most characters dialBuffer takes from keys, "+" and paste.
  static constexpr int kMaxTyped = 26;
  /// Capacity of dialBuffer without its terminator.
  static constexpr int kMaxDialBuffer = 31;
  /// Milliseconds before the idle status text returns.
  static constexpr int kStatusResetMs = 5000;

  CallControl(CallWindow& window, const core::Settings& settings, RecentNumbers& recent);

  /// How calls are placed (the endpoint); without it every placement fails.
  void SetPlaceCall(PlaceCallFunction placeCall) { placeCall_ = std::move(placeCall); }

  /// The call state.
  core::CallState State() const { return state_.load(); }
  /// Sets the call state (ringCount restarts at every change).
  void SetState(core::CallState state);
  /// The number being entered, UTF-8.
  const QByteArray& DialBuffer() const { return dialBuffer_; }
  /// Replaces dialBuffer (cut to 31 bytes, up to a NUL) without the number-changed step.
  void SetDialBuffer(const QByteArray& number);

  /// A keypad key: 0-9, 14 "*", 15 "#". Sounds its tone, then appends by the state.
  void PressKey(int key);
  /// Appends C when dialBuffer holds fewer than 26 characters, then the number-changed step.
  void Append(char c);
  /// Backspace: removes the last character (DialTimer left as it is).
  void Backspace();
  /// Paste: appends TEXT up to 26 characters in all, then the number-changed step.
  void Paste(const QByteArray& text);
  /// Recent number SLOT chosen: dialBuffer becomes "+" and the number, cut to 26 characters.
  void ChooseRecentNumber(int slot);
  /// The number-changed step: redraw; EnteringNumber with DialTimer, or Idle.
  void NumberChanged();
  /// DialTimer expired: dial dialBuffer, then empty it.
  void OnDialTimer();
  /// The dial action (Dial, OffHook, Enter): dial the entered number.
  void DialAction();
  /// The cancel action (ESC, Escape, OnHook): clear the entered number.
  void CancelAction();
  /// Places a call after number translation; false when nothing was placed.
  bool DialNumber(const QString& number);
  /// Places a call without translation; false when nothing was placed.
  bool DialNumberAsIs(const QString& number);
  /// Shows TEXT as a status message that gives way to MSG_OK after 5 seconds.
  void ShowStatusMessage(const QString& text);
  /// StatusResetTimer expired: the idle text while Idle.
  void OnStatusReset();

 private:
  bool Place(const QString& number, bool translate);

  CallWindow& window_;
  const core::Settings& settings_;
  RecentNumbers& recent_;
  PlaceCallFunction placeCall_;
  std::atomic<core::CallState> state_{core::CallState::Starting};
  std::atomic<int> ringCount_{0};
  QByteArray dialBuffer_;
};

}  // namespace telephony
