// MainFrame: the hub of the program. It owns the settings, the store, the endpoint, the call
// state, the skin and its window, the players and tones, and runs the main window's timers.
// Numbered commands (1024 + n) and menu commands arrive as events on the UI thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <ctime>
#include <memory>

#include "core/CallState.h"
#include "core/ProgramPaths.h"

class QWidget;

namespace app {

/// Identifiers of the main window's timers.
enum TimerId : int {
  DialTimer = 1,
  HookTimer = 2,
  HeartbeatTimer = 3,
  StatusResetTimer = 4,
  RegistrationWatchdog = 5,
  MessageLimitTimer = 6,
};

/// The framework's exit command: closes the main window, which ends the program.
inline constexpr int kAppExitCommand = 57665;

/// Hand-over codes sent by a second copy of the program.
enum HandOverCode : quint32 { HandOverNumber = 1, HandOverExit = 2 };

class MainFrame : public QObject {
  Q_OBJECT
 public:
  /// Builds MainFrame in the fixed order; check StartupFailed() afterwards.
  MainFrame(const core::ProgramPaths& paths, const QString& commandLineArgument);
  ~MainFrame() override;

  /// True when construction failed (the message box has been shown).
  bool StartupFailed() const { return startupFailed_; }
  /// Catalogue index of the text shown when construction failed.
  int StartupErrorText() const { return startupErrorText_; }
  /// Shows the main window.
  void Show();
  /// The main window.
  QWidget* Window() const { return window_; }

  /// Handles a hand-over message from a second copy (code 1 number, code 2 exit).
  void OnHandOver(quint32 code, const QByteArray& bytes);
  /// Ends the program as the Exit command does (posted, so safe from any handler).
  void PostExit();

  /// The number being entered (at most 31 bytes).
  const QByteArray& DialBuffer() const { return dialBuffer_; }
  /// The call-control state.
  core::CallState CallStateValue() const { return callState_.load(); }

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void CreateTimers();
  void OnTimer(int id);
  void FirstHeartbeat();
  void SetCallState(core::CallState state);
  void NumberChanged();
  void CreateMainWindow();
  void OnWindowDestroy();
  void OnCommand(int number, long wParam, long lParam);
  void OnMenuCommand(int id);

  core::ProgramPaths paths_;
  QString commandLineArgument_;

  // Shared state (see the construction order in the .cpp).
  std::atomic<core::CallState> callState_{core::CallState::Starting};
  QByteArray dialBuffer_;
  std::atomic<int> ringCount_{0};
  bool forwardedByUs_ = false;
  std::atomic<bool> ringing_{false};
  QString statusText_;
  std::time_t callStartTime_ = 0;
  int callDurationLimit_ = 0;
  QStringList gatekeepers_;
  int gatekeeperIndex_ = 0;
  bool unregisteredByUser_ = false;
  QByteArray recordingsDirectory_ = "Messages";
  QByteArray serverAddress_;
  int programTimestamp_ = 0;
  bool updateChecked_ = false;
  bool startupFailed_ = false;
  int startupErrorText_ = 1;  // MSG_CONFIG_FILE_NOT_FOUND
  bool destroying_ = false;

  QWidget* window_ = nullptr;
  QTimer* timers_[7] = {};
};

}  // namespace app
