#include "app/MainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QWidget>

#include <sys/stat.h>

#include "core/Commands.h"
#include "platform/Trace.h"

namespace app {
namespace {

constexpr int kHeartbeatMs = 50;
constexpr int kStatusResetMs = 5000;
constexpr int kWatchdogMs = 30000;
constexpr int kHookMs = 500;
constexpr int kMaxDialBuffer = 31;

// Last-write time of the executable in seconds since 1970; 0 when it cannot be read.
int ExecutableTimestamp(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int>(st.st_mtime);
}

}  // namespace

MainFrame::MainFrame(const core::ProgramPaths& paths, const QString& commandLineArgument)
    : paths_(paths), commandLineArgument_(commandLineArgument) {
  // 1-3: the endpoint and the framework parts; the executable's time stamp.
  programTimestamp_ = ExecutableTimestamp(paths_.executable);
  // 4-6: every member starts at its initial value (see the header); the built-in gatekeepers.
  CreateTimers();
  // 7-10: tones and players, recent numbers, skin and settings.
  // 11-15: child controls, callto check, trace file, the main window.
  CreateMainWindow();
}

MainFrame::~MainFrame() {
  if (window_ && !destroying_) OnWindowDestroy();
  delete window_;
}

void MainFrame::CreateTimers() {
  for (int id = DialTimer; id <= MessageLimitTimer; ++id) {
    auto* timer = new QTimer(this);
    timer->setObjectName(QString("timer%1").arg(id));
    connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    timers_[id] = timer;
  }
  timers_[HookTimer]->setSingleShot(true);
  timers_[HookTimer]->setInterval(kHookMs);
  timers_[HeartbeatTimer]->setInterval(kHeartbeatMs);
  timers_[StatusResetTimer]->setSingleShot(true);
  timers_[StatusResetTimer]->setInterval(kStatusResetMs);
  timers_[RegistrationWatchdog]->setInterval(kWatchdogMs);
  timers_[MessageLimitTimer]->setSingleShot(true);
}

void MainFrame::CreateMainWindow() {
  window_ = new QWidget;
  window_->setWindowTitle(QString::fromStdString(paths_.baseName));
  window_->setFixedSize(300, 520);
  window_->installEventFilter(this);
  // The window's creation: controls, tray, status Offline, handsets, callto argument, tree,
  // call list, then the two repeating timers.
  SetCallState(core::CallState::Starting);
  timers_[HeartbeatTimer]->start();
  timers_[RegistrationWatchdog]->start();
}

void MainFrame::Show() {
  if (window_) window_->show();
}

void MainFrame::OnTimer(int id) {
  switch (id) {
    case HeartbeatTimer:
      if (callState_ == core::CallState::Starting && !startupFailed_) FirstHeartbeat();
      break;
    case HookTimer:
      break;
    case DialTimer:
      break;
    case StatusResetTimer:
      break;
    case RegistrationWatchdog:
      break;
    case MessageLimitTimer:
      timers_[MessageLimitTimer]->stop();
      break;
  }
}

void MainFrame::FirstHeartbeat() {
  QTRACE(3, "MAIN", "first heartbeat: starting telephony");
  SetCallState(core::CallState::Idle);
  ringCount_ = 0;
  if (!dialBuffer_.isEmpty()) NumberChanged();
}

void MainFrame::SetCallState(core::CallState state) {
  core::CallState old = callState_.exchange(state);
  ringCount_ = 0;
  if (old != state)
    QTRACE(3, "CALL", "state " << core::CallStateName(old) << " -> " << core::CallStateName(state));
}

void MainFrame::NumberChanged() {
  QTRACE(4, "CALL", "number \"" << dialBuffer_.toStdString() << "\"");
  if (!dialBuffer_.isEmpty()) {
    SetCallState(core::CallState::EnteringNumber);
  } else {
    SetCallState(core::CallState::Idle);
    timers_[DialTimer]->stop();
  }
}

void MainFrame::OnHandOver(quint32 code, const QByteArray& bytes) {
  switch (code) {
    case HandOverNumber: {
      QTRACE(3, "HANDOVER", "number \"" << bytes.left(kMaxDialBuffer).toStdString() << "\" handed over");
      if (window_) {
        window_->showNormal();
        window_->raise();
        window_->activateWindow();
      }
      dialBuffer_ = bytes.left(kMaxDialBuffer);
      if (int nul = dialBuffer_.indexOf('\0'); nul >= 0) dialBuffer_.truncate(nul);
      NumberChanged();
      break;
    }
    case HandOverExit:
      QTRACE(3, "HANDOVER", "exit requested by another copy");
      PostExit();
      break;
    default:
      QTRACE(2, "HANDOVER", "unknown code " << code << " ignored");
      break;
  }
}

void MainFrame::PostExit() {
  QCoreApplication::postEvent(this, new cmd::MenuCommandEvent(kAppExitCommand));
}

bool MainFrame::event(QEvent* e) {
  if (cmd::IsCommand(e->type())) {
    auto* c = static_cast<cmd::CommandEvent*>(e);
    OnCommand(c->number(), c->wParam(), c->lParam());
    return true;
  }
  if (e->type() == static_cast<QEvent::Type>(cmd::kMenuCommandEvent)) {
    OnMenuCommand(static_cast<cmd::MenuCommandEvent*>(e)->id());
    return true;
  }
  return QObject::event(e);
}

bool MainFrame::eventFilter(QObject* watched, QEvent* e) {
  if (watched == window_ && e->type() == QEvent::Close && !destroying_) {
    OnWindowDestroy();
    QCoreApplication::quit();
  }
  return QObject::eventFilter(watched, e);
}

void MainFrame::OnCommand(int number, long, long) {
  QTRACE(5, "MAIN", "command " << number);
}

void MainFrame::OnMenuCommand(int id) {
  QTRACE(5, "MAIN", "menu command " << id);
  if (id == kAppExitCommand && window_) window_->close();
}

void MainFrame::OnWindowDestroy() {
  destroying_ = true;
  QTRACE(3, "MAIN", "main window closing");
  // 2. The window position, when on screen.
  // 3-9. Tray icon, gatekeeper, devices, ringing, players, region and child controls.
  for (QTimer* t : timers_)
    if (t) t->stop();
  // 10-14. Skin, tones, recent numbers, trace file.
}

}  // namespace app
