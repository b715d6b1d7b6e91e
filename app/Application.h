// Application: the program's outer frame. Refuses a second copy (handing its callto: argument
// to the running one), loads the catalogue, shows the splash window, builds MainFrame and
// tears everything down in order.
#pragma once

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/InstallLayout.h"
#include "core/ProgramPaths.h"

class QApplication;
class QTimer;

namespace ui {
class SplashDlg;
}

namespace platform {
class InstanceLock;
class HandOverServer;
class TerminationSignals;
class SleepInhibitor;
}  // namespace platform

namespace app {

class MainFrame;

/// Seconds from SIGTERM or SIGINT until the process ends even when its orderly end hangs.
inline constexpr int kShutdownDeadlineSeconds = 4;
/// How often dialogs that open while the program ends are closed again.
inline constexpr int kDialogSweepMs = 50;

/// The fixed instance name: the name of the instance lock and of the hand-over socket.
inline constexpr const char* kInstanceName = "2579f008-2ead-4fab-ac17-f94d10ecb3cb";

/// The leftover updater deleted at start from the directory the program works in.
inline constexpr const char* kLeftoverUpdater = "Updater";

class Application {
 public:
  /// Constructs the application object: takes the instance lock (not yet acting on it).
  Application(int& argc, char** argv);
  ~Application();

  /// What start-up decided.
  enum class Start { Run, HandedOver, Failed, Terminated };
  /// Start-up: Run to enter the event loop; HandedOver for a second copy (exit code 0);
  /// Failed when construction failed (non-zero exit code); Terminated when SIGTERM or SIGINT
  /// came during start-up (exit code 0).
  Start InitInstance();
  /// Runs the event loop; returns the exit code.
  int Run();
  /// Frees the catalogue and the instance lock.
  void ExitInstance();

  /// The program's paths, taken from the executable.
  const core::ProgramPaths& Paths() const { return paths_; }
  /// Waits at most MS milliseconds for the splash window to close; true when it has.
  /// Any thread may wait (the service-server check waits before it starts).
  bool WaitSplashClosed(int ms);

 private:
  void ShowSplash();
  /// SIGTERM or SIGINT: every dialog closes as cancelled, then the program ends as by Exit.
  void Terminate();

  std::unique_ptr<QApplication> qapp_;
  core::ProgramPaths paths_;
  core::LayoutReport layout_;  // how the data and writable directories were chosen
  QString argument_;  // the first command-line argument, if any
  std::unique_ptr<platform::InstanceLock> instanceLock_;
  bool alreadyRunning_ = false;
  std::unique_ptr<platform::HandOverServer> handOver_;
  std::unique_ptr<platform::TerminationSignals> signals_;
  std::unique_ptr<platform::SleepInhibitor> sleepInhibitor_;
  ui::SplashDlg* splash_ = nullptr;
  std::mutex splashMutex_;
  std::condition_variable splashCondition_;
  bool splashClosed_ = false;
  MainFrame* mainFrame_ = nullptr;
  bool terminating_ = false;
  std::unique_ptr<QTimer> dialogSweep_;  // closes dialogs while the program ends
};

}  // namespace app
