// MainFrame: the hub of the program. It owns the store and the settings, the skin and its
// window, call control, the sound system and local ringing, and runs the main window's
// timers. Skin controls, accelerators and menus post numbered commands (1024 + n) and menu
// commands to it; the window calls it directly for typed keys (ui::WindowHost); call control
// changes the window through telephony::CallWindow.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <ctime>
#include <memory>

#include "core/CallState.h"
#include "core/InstallLayout.h"
#include "core/ProgramPaths.h"
#include "core/Settings.h"
#include "store/Store.h"
#include "telephony/CallControl.h"
#include "telephony/CallWindow.h"
#include "telephony/PhoneEvents.h"
#include "telephony/RecentNumbers.h"
#include "contacts/ContactsHost.h"
#include "store/ContactRecord.h"
#include "audio/SoundClip.h"
#include "ui/Balance.h"
#include "ui/Skin.h"
#include "ui/WindowHost.h"

class QWidget;

namespace audio {
class SoundSystem;
class Ringer;
}  // namespace audio
namespace ui {
class MainWindow;
}
namespace devices {
class Handset;
}
namespace contacts {
class CAddressTree;
class CCallList;
}
namespace platform {
class DesktopNotifier;
}
namespace service {
class ServerCheck;
}
namespace telephony {
class CallRecorder;
class PhoneEndPoint;
class RegistrationWorker;
}

namespace app {

/// Identifiers of the main window's timers.
enum TimerId : int {
  DialTimer = 1,
  HookTimer = 2,
  HeartbeatTimer = 3,
  StatusResetTimer = 4,
  RegistrationWatchdog = 5,
  MessageLimitTimer = 6,
  QualityTimer = 7,
};

/// The framework's exit command: closes the main window, which ends the program.
inline constexpr int kAppExitCommand = 57665;

/// Hand-over codes sent by a second copy of the program.
enum HandOverCode : quint32 { HandOverNumber = 1, HandOverExit = 2 };

/// Menu command identifiers.
enum MenuCommand : int {
  kMenuGeneral = 130,
  kMenuRecentFirst = 136,
  kMenuRecentLast = 165,
  kMenuRestore = 168,
  kMenuIncoming = 169,
  kMenuDialing = 180,
  kMenuNumberFirst = 188,
  kMenuNumberLast = 193,
  kMenuAddMoney = 212,
  kMenuAbout = 213,
  kMenuAdvanced = 215,
  kMenuHomePage = 216,
  kMenuStatusOffline = 223,
  kMenuStatusOnline = 224,
  kMenuStatusDnd = 225,
};

class MainFrame : public QObject,
                  public ui::WindowHost,
                  public telephony::CallWindow,
                  public telephony::PhoneEvents,
                  public contacts::ContactsHost {
  Q_OBJECT
 public:
  /// Builds MainFrame in the fixed order; check StartupFailed() afterwards.
  /// LAYOUT tells how the data and writable directories were chosen (for the trace).
  MainFrame(const core::ProgramPaths& paths, const QString& commandLineArgument,
            const core::LayoutReport& layout = {});
  ~MainFrame() override;

  /// True when construction failed (the message box has been shown).
  bool StartupFailed() const { return startupFailed_; }
  /// Catalogue index of the text shown when construction failed.
  int StartupErrorText() const { return startupErrorText_; }
  /// Shows the main window.
  void Show();
  /// The main window (null when construction failed).
  QWidget* Window() const;

  /// Handles a hand-over message from a second copy (code 1 number, code 2 exit).
  void OnHandOver(quint32 code, const QByteArray& bytes);
  /// Ends the program as the Exit command does (posted, so safe from any handler).
  void PostExit();

  /// The settings in force.
  const core::Settings& Settings() const { return settings_; }
  /// The program's store.
  store::Store& Store() { return *store_; }
  /// The program's endpoint.
  telephony::PhoneEndPoint& EndPoint() { return *endpoint_; }
  /// Call control.
  telephony::CallControl& Calls() { return *callControl_; }
  /// Registers with the gatekeepers of the list in turn, from the one in use; the first that
  /// accepts becomes the one in use (and is stored). False when none does. Runs on the
  /// registration thread (see PostRegistration).
  bool RegisterWithFailover();
  /// Runs JOB (registering, unregistering) on the registration thread, after the jobs before.
  void PostRegistration(std::function<void()> job);
  /// Opens the trace file named by TraceFileName at TraceLevel (truncating, or appending to
  /// an existing file); true when tracing is as asked (an empty name means no tracing).
  bool OpenTraceFile(bool append);
  /// How the service-server check waits for the splash window (at most MS; true when gone).
  void SetSplashWait(std::function<bool(int ms)> wait) { splashWait_ = std::move(wait); }
  /// Looks for updates with the service server (automatic: asks before the first file);
  /// false when the conversation could not be started.
  bool CheckUpdates(bool automatic);

  // ui::WindowHost
  void KeyTyped(int key) override;
  void BackspaceTyped() override;
  void EnterTyped() override;
  void EscapeTyped() override;
  void PlusTyped() override;
  void PasteText(const std::string& text) override;
  void StatusChosen(int index) override;
  void PlayLevelMoved(int position) override;
  void RecordLevelMoved(int position) override;
  void CallListShown() override;

  // telephony::CallWindow
  void ShowNumber(const QString& text) override;
  void SetStatusText(const QString& text) override;
  void AppendStatusText(const QString& text) override;
  void PlayKeyTone(int index) override;
  QString DisplayName(const QString& number) override;
  void StartTimer(int id, int ms) override;
  void StopTimer(int id) override;
  bool IsTimerActive(int id) const override;
  void RunOnUiThread(std::function<void()> task) override;
  bool IsBlockedCaller(const QString& number) override;
  void StartRinging() override;
  void StopRinging() override;
  void ClearLevelIndicators() override;
  void CallTimeStarted(std::int64_t now) override;
  void CallTimeEnded() override;
  void ReloadCallList() override;
  void CallMissed(const QString& party) override;
  void MessageLeft(const QString& party) override;
  void ShowCallQuality(const QString& text) override;

  // telephony::PhoneEvents
  telephony::IncomingDecision OnIncomingCall(const telephony::CallInfo& call) override;
  void OnCallEstablished(const telephony::CallInfo& call) override;
  void OnCallCleared(const telephony::CallInfo& call) override;
  void OnCallWithoutSound(const std::string& token) override;
  void OnBalance(const std::string& amount, bool mode, unsigned durationLimit) override;
  void ShowStatusMessage(const QString& text) override;
  void OnRegistered() override;
  void OnRegistrationFailed() override;
  void OnRegistering() override;
  void SetBusy(bool busy) override;
  void HideBalance() override;
  void StartServiceCheck() override;

  // contacts::ContactsHost
  void DialNumber(const QString& number) override;
  void DialNumberAsIs(const QString& number) override;
  void ShowNumberMenu(const store::ContactRecord& contact, const QPoint& globalPos) override;
  void PlayMessage(const QString& path) override;
  void EscapePressed() override;
  QString RecordingsDirectory() const override;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void CreateTimers();
  void PrepareSound();
  bool LoadSkin();
  bool LoadSettings();
  void CreateMainWindow();
  void OnTimer(int id);
  void FirstHeartbeat();
  void ApplyStatus(int index);
  void SetStatus(int index);
  void ShowPresence(int index);
  void OnCommand(int number, long wParam, long lParam);
  void CreateHandset();
  void LoadHandset(const std::string& wanted);
  /// Tells call control whether the sound devices open (the user is told when none does).
  void CheckSoundDevicesOpen();
  void OnHookCommand();
  void OnHookTimer();
  void OnMenuCommand(int id);
  void ShowRecentMenu(QPoint p);
  void OpenGeneralDialog();
  void OpenDialingDialog();
  void OpenIncomingDialog();
  void OpenAdvancedDialog();
  /// Gives the endpoint the voice processing settings for the calls to come.
  void ApplyVoiceProcessing();
  void OnWindowDestroy();
  void CreateEndPoint();
  void RegistrationWatch();
  void OnRegistrationWatchdog();
  void RedrawBalance();
  void QueueLevel(int which, const int16_t* samples, int bytes);
  void StoreWindowPosition();
  // The service link (MainFrameService.cpp).
  void SendLogCommand();
  void UpdateCommand();
  void ShowUpdateProgress(int percent);

  core::ProgramPaths paths_;
  core::LayoutReport layout_;
  QString commandLineArgument_;
  std::unique_ptr<store::Store> store_;
  core::Settings settings_;
  ui::Skin skin_;
  telephony::RecentNumbers recentNumbers_;
  std::unique_ptr<telephony::CallControl> callControl_;
  std::unique_ptr<telephony::PhoneEndPoint> endpoint_;
  std::unique_ptr<telephony::CallRecorder> recorder_;
  std::unique_ptr<telephony::RegistrationWorker> registration_;
  audio::SoundClip greetingClip_{4};  // the welcome message, made once at start
  ui::BalanceState balance_;
  std::unique_ptr<audio::SoundSystem> soundSystem_;
  std::unique_ptr<audio::Ringer> ringer_;
  std::unique_ptr<devices::Handset> handset_;
  ui::MainWindow* window_ = nullptr;
  contacts::CAddressTree* addressTree_ = nullptr;  // owned by the window
  contacts::CCallList* callList_ = nullptr;        // owned by the window
  store::ContactRecord numberMenuContact_;          // the contact whose numbers are offered
  QTimer* timers_[8] = {};

  bool endpointInitialised_ = false;
  QByteArray recordingsDirectory_ = "Messages";
  QByteArray serverAddress_;
  int programTimestamp_ = 0;
  bool updateChecked_ = false;
  std::unique_ptr<service::ServerCheck> serverCheck_;

  /// Posts the commands listed in the environment VARIABLE (test aid).
  void PostTestCommands(const char* variable);
  bool registeredCommandsPosted_ = false;

  // Desktop integration (MainFrameDesktop.cpp): notifications and the accessibility bus.
  void CheckDesktopServices();
  void NotifyDesktop(const QString& summary, const QString& body);
  void OpenCallListFromNotification();
  platform::DesktopNotifier* notifier_ = nullptr;  // child of this object
  bool desktopChecked_ = false;
  bool soundChecked_ = false;  // the sound devices were tried once the window was up
  std::function<bool(int ms)> splashWait_;
  QWidget* updateProgress_ = nullptr;  // the progress bar over NumberDisplay while a file arrives
  bool startupFailed_ = false;
  int startupErrorText_ = 1;  // MSG_CONFIG_FILE_NOT_FOUND
  bool destroying_ = false;
};

}  // namespace app
