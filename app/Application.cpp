#include "app/Application.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "app/MainFrame.h"
#include "ui/Resources.h"
#include "ui/DialogShutdown.h"
#include "ui/SplashDlg.h"
#include "core/InstallLayout.h"
#include "core/MessageCatalogue.h"
#include "platform/Trace.h"
#include "telephony/CalltoArgument.h"
#include "platform/instance/HandOver.h"
#include "platform/instance/InstanceLock.h"
#include "platform/power/SleepInhibitor.h"
#include "platform/signals/TerminationSignals.h"
#include "service/UpdateInstaller.h"

namespace app {

Application::Application(int& argc, char** argv) {
  qapp_ = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // the window hides to the tray
  if (argc > 1) argument_ = QString::fromLocal8Bit(argv[1]);
  if (const char* echo = std::getenv("QUORVEL_TRACE_STDERR"); echo && *echo) {
    qtrace::SetEcho(true);
    qtrace::SetLevel(std::atoi(echo) > 0 ? std::atoi(echo) : 6);
  }
  instanceLock_ = std::make_unique<platform::InstanceLock>(kInstanceName);
  alreadyRunning_ = instanceLock_->AlreadyRunning();
}

Application::~Application() {
  delete mainFrame_;
  mainFrame_ = nullptr;
}

Application::Start Application::InitInstance() {
  // 2. Where the program lives, where its data is and where it may write.
  paths_ = core::ProgramPaths::FromExecutable(QCoreApplication::applicationFilePath().toStdString());
  core::LayoutOptions layoutOptions;
  layoutOptions.dataFromProgram = core::InstalledDataFromProgram();
  core::LocateInstallation(paths_, layoutOptions, layout_);
  const QByteArray title = QByteArray::fromStdString(paths_.baseName);

  // 3. A second copy hands its argument to the running one and ends. It changes nothing on
  // disk: neither the directory it was started in nor the program's own.
  if (alreadyRunning_) {
    QByteArray number = QByteArray::fromStdString(telephony::ParseCalltoArgument(argument_));
    auto result = platform::SendHandOver(kInstanceName, title, HandOverNumber, number);
    QTRACE(3, "INSTANCE", "second copy: hand-over " << static_cast<int>(result));
    return Start::HandedOver;
  }

  // The program works in a directory of its own whatever directory it was started in (its
  // own directory when portable, else the per-user one), so that its trace, recordings,
  // messages and update files never land among the user's files.
  if (!QDir::setCurrent(QString::fromStdString(paths_.userDirectory))) {
    layout_.ownsDirectory = false;
    layout_.missing += (layout_.missing.empty() ? "" : "; ") + std::string("cannot work in ") + paths_.userDirectory;
  }
  // 1. A leftover updater goes, only from that directory; a missing file is not an error.
  if (layout_.ownsDirectory) {
    const QString leftover = QString::fromStdString(paths_.userDirectory) + kLeftoverUpdater;
    if (QFile::remove(leftover)) layout_.choice += "; leftover " + leftover.toStdString() + " removed";
  }

  // SIGTERM and SIGINT end the program in order from here on, whatever dialog is open.
  signals_ = std::make_unique<platform::TerminationSignals>(kShutdownDeadlineSeconds);
  QObject::connect(signals_.get(), &platform::TerminationSignals::terminationRequested, [this](int) { Terminate(); });
  // An installation of an update that was interrupted is finished or undone before anything
  // of the program is read.
  // Only a portable installation is updated by the program itself.
  if (paths_.portable) service::RecoverInstallation(paths_.programDirectory);

  // 4. The message catalogue.
  core::Catalogue().Load(paths_.CataloguePath());
  ui::SetResourceDirectory(paths_.dataDirectory);
  // 7. The splash window.
  ShowSplash();

  // 8-9. MainFrame; a failed construction ends the program.
  mainFrame_ = new MainFrame(paths_, argument_, layout_);
  mainFrame_->SetSplashWait([this](int ms) { return WaitSplashClosed(ms); });
  if (mainFrame_->StartupFailed()) return Start::Failed;
  if (terminating_) {
    QTRACE(3, "MAIN", "ended during start-up");
    return Start::Terminated;
  }
  mainFrame_->Show();

  handOver_ = std::make_unique<platform::HandOverServer>(kInstanceName, title);
  QObject::connect(handOver_.get(), &platform::HandOverServer::received, mainFrame_,
                   [this](quint32 code, const QByteArray& bytes) { mainFrame_->OnHandOver(code, bytes); });
  handOver_->Listen();

  // Suspend and stand-by are refused for the whole run, whether a call is up or not.
  sleepInhibitor_ = std::make_unique<platform::SleepInhibitor>();
  sleepInhibitor_->Acquire(QString::fromStdString(paths_.baseName), "Keeps calls and the gatekeeper registration alive");
  return Start::Run;
}

void Application::Terminate() {
  if (!terminating_) {
    terminating_ = true;
    // Nothing asks anything from now on: every dialog and message box closes as cancelled, also
    // one that opens while the program ends.
    ui::BeginShutdown();
    dialogSweep_ = std::make_unique<QTimer>();
    dialogSweep_->setInterval(kDialogSweepMs);
    QObject::connect(dialogSweep_.get(), &QTimer::timeout, [] { ui::CancelOpenDialogs(); });
    dialogSweep_->start();
  }
  const int closed = ui::CancelOpenDialogs();
  if (closed > 0) QTRACE(3, "MAIN", closed << " dialogs closed for the end");
  // During start-up InitInstance ends the program once MainFrame is built.
  if (mainFrame_ && !mainFrame_->StartupFailed()) mainFrame_->PostExit();
}

void Application::ShowSplash() {
  splash_ = new ui::SplashDlg;
  splash_->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(splash_, &ui::SplashDlg::SplashClosed, [this] {
    {
      std::lock_guard lock(splashMutex_);
      splashClosed_ = true;
      splash_ = nullptr;
    }
    splashCondition_.notify_all();
  });
  splash_->ShowSplash(2000);
}

bool Application::WaitSplashClosed(int ms) {
  std::unique_lock lock(splashMutex_);
  return splashCondition_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return splashClosed_; });
}

int Application::Run() { return QApplication::exec(); }

void Application::ExitInstance() {
  handOver_.reset();
  dialogSweep_.reset();
  sleepInhibitor_.reset();
  if (splash_) splash_->close();
  delete mainFrame_;
  mainFrame_ = nullptr;
  core::Catalogue().Free();
  instanceLock_.reset();
}

}  // namespace app
