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
#include "core/Settings.h"
#include "store/Store.h"
#include "telephony/RecentNumbers.h"

class QWidget;

namespace audio {
class SoundSystem;
class Ringer;
}  // namespace audio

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
  /// The settings in force.
  const core::Settings& Settings() const { return settings_; }
  /// The program's store.
  store::Store& Store() { return *store_; }

  /// Opens the trace file named by TraceFileName at TraceLevel (truncating, or appending to
  /// an existing file); true when tracing is as asked (an empty name means no tracing).
  bool OpenTraceFile(bool append);

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void CreateTimers();
  void OnTimer(int id);
  void FirstHeartbeat();
  void SetCallState(core::CallState state);
  void NumberChanged();
  void PrepareSound();
  bool LoadStoreAndSettings();
  void CreateMainWindow();
  void StoreWindowPosition();
  void OnWindowDestroy();
  void OnCommand(int number, long wParam, long lParam);
  void OnMenuCommand(int id);

  core::ProgramPaths paths_;
  QString commandLineArgument_;
  std::unique_ptr<store::Store> store_;
  core::Settings settings_;
  int skinWidth_ = 300;
  int skinHeight_ = 520;

  // Shared state (see the construction order in the .cpp).
  std::atomic<core::CallState> callState_{core::CallState::Starting};
  QByteArray dialBuffer_;
  std::atomic<int> ringCount_{0};
  bool forwardedByUs_ = false;
  QString statusText_;
  std::time_t callStartTime_ = 0;
  int callDurationLimit_ = 0;
  bool unregisteredByUser_ = false;
  QByteArray recordingsDirectory_ = "Messages";
  QByteArray serverAddress_;
  int programTimestamp_ = 0;
  bool updateChecked_ = false;
  bool startupFailed_ = false;
  int startupErrorText_ = 1;  // MSG_CONFIG_FILE_NOT_FOUND
  bool destroying_ = false;

  telephony::RecentNumbers recentNumbers_;
  std::unique_ptr<audio::SoundSystem> soundSystem_;
  std::unique_ptr<audio::Ringer> ringer_;
  QWidget* window_ = nullptr;
  QTimer* timers_[7] = {};
};

}  // namespace app
