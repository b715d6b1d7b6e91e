// WindowHost: what the main window hands to its owner (MainFrame) synchronously: typed keys,
// pasted text, the status selector and the two sliders. Skin controls, accelerators and menu
// entries travel instead as posted events (cmd::CommandEvent, cmd::MenuCommandEvent).
#pragma once

#include <string>

namespace ui {

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  /// A key of the keypad was typed: 0..9, 14 for "*", 15 for "#" (PressKey).
  virtual void KeyTyped(int key) = 0;
  /// Backspace: remove the last character of the number.
  virtual void BackspaceTyped() = 0;
  /// Enter: the dial action.
  virtual void EnterTyped() = 0;
  /// Escape (the window has already taken the focus): stop file playback, cancel action.
  virtual void EscapeTyped() = 0;
  /// "+": append "+" to the number.
  virtual void PlusTyped() = 0;
  /// Shift+Insert or Ctrl+V: the clipboard's plain text (UTF-8, unfiltered) to append.
  virtual void PasteText(const std::string& text) = 0;
  /// The user picked status INDEX (0 Offline, 1 Online, 2 DoNotDisturb) in the selector.
  virtual void StatusChosen(int index) = 0;
  /// The speaker slider was moved to POSITION (raw slider position, 0..100).
  virtual void PlayLevelMoved(int position) = 0;
  /// The microphone slider was moved to POSITION (raw slider position, 0..12).
  virtual void RecordLevelMoved(int position) = 0;
  /// The user turned to the call list page (a tab, a key, a notification's click).
  virtual void CallListShown() {}
};

}  // namespace ui
