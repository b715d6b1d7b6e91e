// CallWindow: what call control changes in the window. MainFrame implements it; call control
// calls it on the user-interface thread only (changes made on other threads are queued to it
// first, in order).
#pragma once

#include <QString>

namespace telephony {

class CallWindow {
 public:
  virtual ~CallWindow() = default;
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
  /// Starts timer ID (of the main window's table) for MS milliseconds; Stop stops it.
  virtual void StartTimer(int id, int ms) = 0;
  virtual void StopTimer(int id) = 0;
};

}  // namespace telephony
