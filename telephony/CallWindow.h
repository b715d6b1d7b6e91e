// CallWindow: what call control changes in the window and asks of the program around it.
// MainFrame implements it. The window operations run on the user-interface thread only: call
// control hands every change it makes on a stack or audio thread to RunOnUiThread first, and
// the tasks run there in the order they were handed over. RunOnUiThread, DisplayName and
// IsBlockedCaller may be called on any thread.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace telephony {

class CallWindow {
 public:
  virtual ~CallWindow() = default;
  /// Runs TASK on the user-interface thread, after every task handed over before it.
  virtual void RunOnUiThread(std::function<void()> task) = 0;

  /// Redraws the number display with TEXT.
  virtual void ShowNumber(const QString& text) = 0;
  /// Replaces the status text.
  virtual void SetStatusText(const QString& text) = 0;
  /// Appends to the status text.
  virtual void AppendStatusText(const QString& text) = 0;
  /// Plays key tone INDEX (0-15) once on the sound output.
  virtual void PlayKeyTone(int index) = 0;
  /// The party text of NUMBER as the address book presents it (without the phone note).
  virtual QString DisplayName(const QString& number) = 0;
  /// True when NUMBER's contact stands in the blocked callers' group.
  virtual bool IsBlockedCaller(const QString& number) { (void)number; return false; }
  /// Starts timer ID (of the main window's table) for MS milliseconds; Stop stops it.
  virtual void StartTimer(int id, int ms) = 0;
  virtual void StopTimer(int id) = 0;
  /// True while timer ID runs.
  virtual bool IsTimerActive(int id) const { (void)id; return false; }

  /// Local ringing starts (the window comes to the front) unless it is running.
  virtual void StartRinging() {}
  /// Local ringing stops.
  virtual void StopRinging() {}
  /// Both level indicators are emptied.
  virtual void ClearLevelIndicators() {}
  /// A call was established at NOW (seconds since 1970): the call time counts from here.
  virtual void CallTimeStarted(std::int64_t now) { (void)now; }
  /// The current call ended: no duration limit any more; the balance display is redrawn.
  virtual void CallTimeEnded() {}
  /// The call list reloads from the store (not while the program shuts down).
  virtual void ReloadCallList() {}
  /// An incoming call from PARTY (as presented) ended without being answered.
  virtual void CallMissed(const QString& party) { (void)party; }
  /// The answering machine recorded a message from PARTY (as presented).
  virtual void MessageLeft(const QString& party) { (void)party; }
  /// The quality of the call that is up, as TEXT next to the status; empty: no call.
  virtual void ShowCallQuality(const QString& text) { (void)text; }
};

}  // namespace telephony
