#include "app/MainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <sys/stat.h>

#include "app/MessageBoxes.h"
#include "audio/Ringer.h"
#include "audio/SoundSystem.h"
#include "core/Commands.h"
#include "core/MessageIds.h"
#include "platform/Trace.h"
#include "store/StorePassword.h"
#include "telephony/CalltoArgument.h"
#include "telephony/CalltoAssociation.h"

#ifndef QUORVEL_GATEKEEPER_HOST
#define QUORVEL_GATEKEEPER_HOST "127.0.0.1"
#endif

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
  // 4-6: every member and setting at its initial value; the two built-in gatekeepers.
  const QString host = QStringLiteral(QUORVEL_GATEKEEPER_HOST);
  settings_.gatekeepers = {host, host + ":5051"};
  settings_.traceFileName = QString::fromStdString(paths_.DefaultTraceFile());
  store_ = std::make_unique<store::Store>(paths_.StorePath(),
                                          store::LoadStorePassword(paths_.programDirectory));
  CreateTimers();
  // 7: tones, clips and players.
  PrepareSound();
  // 8: the recent numbers.
  recentNumbers_.LoadRecentNumbers(*store_);
  // 9: the skin.
  // 10: the settings; a failure ends the start with the message left in startupErrorText.
  if (!LoadStoreAndSettings()) {
    ShowErrorBox(nullptr, startupErrorText_);
    startupFailed_ = true;
    return;
  }
  soundSystem_->SetRecordVolume(settings_.recordVolume);
  // 11: child controls.
  // 12: the callto association check, before the main window exists.
  if (settings_.needCheckCallTo)
    telephony::CheckCalltoAssociation(
        *store_, settings_,
        telephony::CalltoProgram::For(paths_.executable, paths_.programDirectory, paths_.baseName));
  // 13: the trace file.
  OpenTraceFile(false);
  QTRACE(3, "MAIN", "started " << paths_.executable << " (time stamp " << programTimestamp_ << ")");
  // 14-15: the main window.
  CreateMainWindow();
}

void MainFrame::PrepareSound() {
  audio::SoundSystem::Hooks hooks;
  hooks.storeRecordVolume = [this](int v) { core::WriteIntSetting(*store_, "RecordVolume", v); };
  soundSystem_ = std::make_unique<audio::SoundSystem>(std::move(hooks));
  audio::Ringer::Hooks ringHooks;
  ringHooks.onStart = [this] {
    if (window_ && !destroying_) {
      window_->showNormal();
      window_->raise();
      window_->activateWindow();
    }
  };
  ringHooks.playDevice = [this] { return soundSystem_ ? soundSystem_->PlayDeviceName() : std::string(); };
  ringer_ = std::make_unique<audio::Ringer>(std::move(ringHooks));
}

bool MainFrame::LoadStoreAndSettings() {
  core::SettingsContext context;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    context.screenWidth = screen->geometry().width();
    context.screenHeight = screen->geometry().height();
  }
  context.skinWidth = skinWidth_;
  context.skinHeight = skinHeight_;
  context.baseName = QString::fromStdString(paths_.baseName);
  context.gatekeepers = settings_.gatekeepers;
  if (!core::LoadSettings(*store_, settings_, context)) {
    startupErrorText_ = msg::MSG_CONFIG_FILE_NOT_FOUND;
    return false;
  }
  return true;
}

bool MainFrame::OpenTraceFile(bool append) {
  qtrace::SetLevel(settings_.traceLevel);
  const std::string name = settings_.traceFileName.toStdString();
  if (qtrace::IsOpen() && qtrace::Path() == name) return true;
  qtrace::Close();
  if (name.empty()) return true;
  if (append && !QFile::exists(settings_.traceFileName)) return false;
  return qtrace::Open(name, append);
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
  window_ = new QWidget(nullptr, settings_.alwaysOnTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags());
  window_->setWindowTitle(QString::fromStdString(paths_.baseName));
  window_->setFixedSize(skinWidth_, skinHeight_);
  window_->move(settings_.windowPosX, settings_.windowPosY);
  window_->installEventFilter(this);
  // The window's creation: controls, tray, status Offline, handsets, callto argument, tree,
  // call list, then the two repeating timers.
  // The sound devices named by the settings (the handsets may choose others).
  soundSystem_->SelectSoundDevices(settings_.playDevice.toStdString(), settings_.recordDevice.toStdString());
  SetCallState(core::CallState::Starting);
  if (!commandLineArgument_.isEmpty()) {
    dialBuffer_ = QByteArray::fromStdString(telephony::ParseCalltoArgument(commandLineArgument_));
    QTRACE(3, "MAIN", "number \"" << dialBuffer_.toStdString() << "\" from the command line");
  }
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
    if (settings_.dialTimeout > 0) {
      timers_[DialTimer]->start(settings_.dialTimeout * 1000);
      QTRACE(5, "CALL", "DialTimer started for " << settings_.dialTimeout << " s");
    }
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
  StoreWindowPosition();
  // 3-9. Tray icon, gatekeeper, devices, ringing, players, region and child controls.
  for (QTimer* t : timers_)
    if (t) t->stop();
  // 7. Local ringing stops (the ring thread gets at most 500 ms).
  if (ringer_ && ringer_->IsRinging()) {
    ringer_->Stop();
    ringer_->WaitStopped(500);
  }
  // 8. The wave output player; 10. the tones and clips.
  soundSystem_.reset();
  // 11. The recent numbers.
  recentNumbers_.SaveRecentNumbers(*store_);
  // 12. The trace file.
  QTRACE(3, "MAIN", "shut down");
  qtrace::Close();
}

void MainFrame::StoreWindowPosition() {
  if (!window_) return;
  const QPoint pos = window_->pos();
  QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 0, 0);
  if (pos.x() >= 0 && pos.y() >= 0 && pos.x() <= area.width() - 8 && pos.y() < area.height() - 8) {
    core::WriteWindowPosition(*store_, pos.x(), pos.y());
    QTRACE(4, "MAIN", "window position " << pos.x() << "," << pos.y() << " stored");
  }
}

}  // namespace app
