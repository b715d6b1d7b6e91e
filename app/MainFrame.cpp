#include "app/MainFrame.h"

#include <QApplication>
#include <QMetaObject>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <sys/stat.h>

#include <cstdio>

#include "app/MessageBoxes.h"
#include "audio/Greeting.h"
#include "audio/GreetingRecorder.h"
#include "audio/Ringer.h"
#include "audio/SoundSystem.h"
#include "contacts/CAddressTree.h"
#include "contacts/CCallList.h"
#include "contacts/CallFormat.h"
#include "core/CatalogueFiles.h"
#include "core/Commands.h"
#include "core/MessageCatalogue.h"
#include "core/MessageIds.h"
#include "devices/Handset.h"
#include "platform/audio/AudioBackend.h"
#include "platform/hid/HidBackend.h"
#include "platform/Trace.h"
#include "service/ServerCheck.h"
#include "store/StorePassword.h"
#include "telephony/CalltoArgument.h"
#include "telephony/CalltoAssociation.h"
#include "telephony/CallRecorder.h"
#include "telephony/PhoneEndPoint.h"
#include "telephony/RegistrationWorker.h"
#include "ui/CMySliderCtrl.h"
#include "ui/MainWindow.h"
#include "ui/Resources.h"
#include "ui/settings/CAdvancedDlg.h"
#include "ui/settings/CDialingSettingsDlg.h"
#include "ui/settings/CGeneralDlg.h"
#include "ui/settings/CIncomingDlg.h"

#ifndef QUORVEL_GATEKEEPER_HOST
#define QUORVEL_GATEKEEPER_HOST "127.0.0.1"
#endif

namespace app {
namespace {

constexpr int kHeartbeatMs = 50;
constexpr int kWatchdogMs = 30000;
constexpr int kHookMs = 500;
// The desktop entry installed with the program (<prefix>/share/applications).
constexpr const char* kDesktopId = "com.quorvel.Quorvel.desktop";

// Last-write time of the executable in seconds since 1970; 0 when it cannot be read.
int ExecutableTimestamp(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int>(st.st_mtime);
}

}  // namespace

MainFrame::MainFrame(const core::ProgramPaths& paths, const QString& commandLineArgument,
                     const core::LayoutReport& layout)
    : paths_(paths), layout_(layout), commandLineArgument_(commandLineArgument) {
  // 1-3: the endpoint and the framework parts; the executable's time stamp.
  programTimestamp_ = ExecutableTimestamp(paths_.executable);
  // 4-6: every member and setting at its initial value; the two built-in gatekeepers.
  const QString host = QStringLiteral(QUORVEL_GATEKEEPER_HOST);
  settings_.gatekeepers = {host, host + ":5051"};
  // Tests run their own gatekeepers on free ports: QUORVEL_TEST_GATEKEEPERS (a comma-separated
  // list) replaces the built-in list. Not for normal use.
  if (const QString list = qEnvironmentVariable("QUORVEL_TEST_GATEKEEPERS"); !list.isEmpty())
    settings_.gatekeepers = list.split(',', Qt::SkipEmptyParts);
  settings_.traceFileName = QString::fromStdString(paths_.DefaultTraceFile());
  store_ = std::make_unique<store::Store>(paths_.StorePath(),
                                          store::LoadStorePassword(paths_.userDirectory));
  callControl_ = std::make_unique<telephony::CallControl>(*this, settings_, recentNumbers_);
  callControl_->SetStore(store_.get());
  CreateTimers();
  // 7: tones, clips and players; the endpoint with the audio taps of calls. The handset state
  // comes first: the ring thread rings through it.
  CreateHandset();
  PrepareSound();
  CreateEndPoint();
  // 8: the recent numbers.
  recentNumbers_.LoadRecentNumbers(*store_);
  // 9-10: the skin, then the settings; either failing ends the start with its message.
  if (!LoadSkin() || !LoadSettings()) {
    // Without a trace file yet, what is missing of the installation goes to standard error.
    if (!layout_.missing.empty()) std::fprintf(stderr, "%s: %s\n", paths_.baseName.c_str(), layout_.missing.c_str());
    ShowErrorBox(nullptr, startupErrorText_);
    startupFailed_ = true;
    return;
  }
  soundSystem_->SetRecordVolume(settings_.recordVolume);
  // 11: child controls are created with the window.
  // 12: the callto association check, before the main window exists.
  if (settings_.needCheckCallTo) {
    telephony::CalltoProgram program = telephony::CalltoProgram::For(paths_.executable, paths_.dataDirectory, paths_.baseName);
    // An installed program's desktop entry declares the scheme: the package answers the question.
    if (!paths_.portable)
      program.installedEntry = QDir::cleanPath(QString::fromStdString(paths_.dataDirectory + "../applications/") + kDesktopId).toStdString();
    telephony::CheckCalltoAssociation(*store_, settings_, program);
  }
  // 13: the trace file.
  OpenTraceFile(false);
  QTRACE(3, "MAIN", "started " << paths_.executable << " (time stamp " << programTimestamp_ << ")");
  QTRACE(3, "MAIN", layout_.choice);
  if (!layout_.missing.empty()) QTRACE(1, "MAIN", layout_.missing);
  // 14-15: the main window.
  CreateMainWindow();
}

MainFrame::~MainFrame() {
  if (window_ && !destroying_) OnWindowDestroy();
  // The check-in ends (its connection is closed) before what it reports to goes.
  serverCheck_.reset();
  // The registration and the stack's threads end before anything they call into goes.
  if (registration_) registration_->Stop();
  if (endpoint_) endpoint_->ShutDown();
  endpoint_.reset();
  recorder_.reset();
  delete window_;
  window_ = nullptr;
  ringer_.reset();
  callControl_.reset();
}

void MainFrame::CreateEndPoint() {
  telephony::CallRecorder::Hooks hooks;
  hooks.ringCycle = [this] { callControl_->OnRingCycle(); };
  hooks.greetingFinished = [this] { callControl_->OnGreetingFinished(); };
  hooks.sentLevel = [this](const int16_t* samples, int bytes) { QueueLevel(ui::MainWindow::kOut, samples, bytes); };
  hooks.receivedLevel = [this](const int16_t* samples, int bytes) { QueueLevel(ui::MainWindow::kIn, samples, bytes); };
  hooks.recordingOpened = [this](const std::string& token, const std::string& fileName) {
    callControl_->OnRecordingOpened(token, fileName);
  };
  recorder_ = std::make_unique<telephony::CallRecorder>(recordingsDirectory_.toStdString(),
                                                        soundSystem_->RingBackClip(), greetingClip_, std::move(hooks));
  recorder_->SetAutoAnswerMicOn(settings_.autoAnswerMicOn);
  endpoint_ = std::make_unique<telephony::PhoneEndPoint>(settings_);
  callControl_->SetEngine(endpoint_.get());
  registration_ = std::make_unique<telephony::RegistrationWorker>();
}

void MainFrame::QueueLevel(int which, const int16_t* samples, int bytes) {
  if (bytes <= 0 || !samples) return;
  QByteArray copy(reinterpret_cast<const char*>(samples), bytes);
  RunOnUiThread([this, which, copy] {
    if (window_ && !destroying_)
      window_->AddLevel(which, reinterpret_cast<const std::int16_t*>(copy.constData()), static_cast<int>(copy.size()));
  });
}

QWidget* MainFrame::Window() const { return window_; }

void MainFrame::CreateTimers() {
  for (int id = DialTimer; id <= QualityTimer; ++id) {
    auto* timer = new QTimer(this);
    timer->setObjectName(QString("timer%1").arg(id));
    connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    timers_[id] = timer;
  }
  timers_[HookTimer]->setSingleShot(true);
  timers_[HookTimer]->setInterval(kHookMs);
  timers_[HeartbeatTimer]->setInterval(kHeartbeatMs);
  timers_[StatusResetTimer]->setSingleShot(true);
  timers_[StatusResetTimer]->setInterval(telephony::CallControl::kStatusResetMs);
  // Tests shorten the watchdog with QUORVEL_TEST_WATCHDOG_MS. Not for normal use.
  const int watchdogMs = qEnvironmentVariableIntValue("QUORVEL_TEST_WATCHDOG_MS");
  timers_[RegistrationWatchdog]->setInterval(watchdogMs > 0 ? watchdogMs : kWatchdogMs);
  timers_[MessageLimitTimer]->setSingleShot(true);
  timers_[QualityTimer]->setInterval(telephony::CallControl::kQualityRefreshMs);
}

void MainFrame::PrepareSound() {
  audio::SoundSystem::Hooks hooks;
  hooks.storeRecordVolume = [this](int v) { core::WriteIntSetting(*store_, "RecordVolume", v); };
  hooks.setSpeakerSlider = [this](int position) {
    if (window_ && window_->PlayLevelSlider()) window_->PlayLevelSlider()->setValue(position);
  };
  hooks.speakerSliderPosition = [this] {
    return window_ && window_->PlayLevelSlider() ? window_->PlayLevelSlider()->value() : 0;
  };
  hooks.speakerSliderVertical = [this] {
    return window_ && window_->PlayLevelSlider() && window_->PlayLevelSlider()->orientation() == Qt::Vertical;
  };
  hooks.setMicSlider = [this](int position) {
    if (window_ && window_->RecordLevelSlider()) window_->RecordLevelSlider()->setValue(position);
  };
  hooks.micSliderVertical = [this] {
    return window_ && window_->RecordLevelSlider() && window_->RecordLevelSlider()->orientation() == Qt::Vertical;
  };
  hooks.setMicGain = [this](int, audio::MicGain gain) {
    if (recorder_) recorder_->SetMicGain(gain);
  };
  hooks.setEndpointDevices = [this](const std::string& play, const std::string& record) {
    if (endpoint_) endpoint_->SetSoundDevices(play, record);
  };
  soundSystem_ = std::make_unique<audio::SoundSystem>(std::move(hooks));
  const int greeting = audio::LoadGreeting(greetingClip_);
  QTRACE(4, "MAIN", "welcome message: " << greeting << " samples");
  audio::Ringer::Hooks ringHooks;
  ringHooks.onStart = [this] {
    if (window_ && !destroying_) window_->RestoreFromTray();
  };
  ringHooks.playDevice = [this] { return soundSystem_ ? soundSystem_->PlayDeviceName() : std::string(); };
  ringHooks.handsetCycle = [ring = handset_->Ring()] {
    switch (ring->Cycle()) {
      case devices::RingOutcome::Rang: return audio::Ringer::HandsetRing::Rang;
      case devices::RingOutcome::CannotOpen: return audio::Ringer::HandsetRing::CannotOpen;
      default: return audio::Ringer::HandsetRing::NoHandset;
    }
  };
  ringer_ = std::make_unique<audio::Ringer>(std::move(ringHooks));
}

bool MainFrame::LoadSkin() {
  ui::SetResourceDirectory(paths_.dataDirectory);
  int error = msg::MSG_CONFIG_FILE_NOT_FOUND;
  if (!skin_.Load(paths_.SkinPath(), paths_.dataDirectory, &error) || skin_.windowShape.isEmpty()) {
    startupErrorText_ = error;
    QTRACE(1, "SKIN", "cannot load the skin " << paths_.SkinPath());
    return false;
  }
  serverAddress_ = QByteArray::fromStdString(skin_.serverAddress);
  return true;
}

bool MainFrame::LoadSettings() {
  core::SettingsContext context;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    context.screenWidth = screen->geometry().width();
    context.screenHeight = screen->geometry().height();
  }
  context.skinWidth = skin_.width;
  context.skinHeight = skin_.height;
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

void MainFrame::CreateMainWindow() {
  window_ = new ui::MainWindow(skin_, QString::fromStdString(paths_.baseName), this, this);
  window_->setWindowFlag(Qt::WindowStaysOnTopHint, settings_.alwaysOnTop);
  window_->move(settings_.windowPosX, settings_.windowPosY);
  window_->installEventFilter(this);
  // The window's creation: status Offline, the sound devices named by the settings (the
  // handsets may choose others), the callto argument, then the two repeating timers.
  SetStatus(0);
  addressTree_ = new contacts::CAddressTree(*store_, *this);
  callList_ = new contacts::CCallList(*store_, settings_, *this);
  callList_->SetAddressTree(addressTree_);
  callList_->SetFontFace(skin_.fontFace);
  window_->SetAddressList(addressTree_);
  window_->SetCallList(callList_);
  // The handsets choose the sound devices (the named ones unless AutoselectAudio is set), then
  // arrivals and removals of HID devices are followed.
  LoadHandset(settings_.autoselectAudio ? std::string() : settings_.playDevice.toStdString());
  handset_->StartMonitor();
  if (!commandLineArgument_.isEmpty()) {
    callControl_->SetDialBuffer(QByteArray::fromStdString(telephony::ParseCalltoArgument(commandLineArgument_)));
    QTRACE(3, "MAIN", "number \"" << callControl_->DialBuffer().toStdString() << "\" from the command line");
  }
  addressTree_->Rebuild();
  contacts::CCallList::PostReload(callList_);
  SetStatusText(callControl_->IdleText());
  timers_[HeartbeatTimer]->start();
  timers_[RegistrationWatchdog]->start();
}

void MainFrame::Show() {
  if (!window_) return;
  window_->show();
  // The keyboard belongs to the new window (a desktop without a window manager gives it none).
  window_->activateWindow();
  CheckDesktopServices();
  QTRACE(3, "MAIN", "main window shown " << skin_.width << "x" << skin_.height << " at "
                                         << settings_.windowPosX << "," << settings_.windowPosY);
}

void MainFrame::OnTimer(int id) {
  switch (id) {
    case HeartbeatTimer:
      if (callControl_->State() == core::CallState::Starting) {
        if (!startupFailed_) FirstHeartbeat();
        break;
      }
      RegistrationWatch();
      // The one automatic update check of the run, while idle.
      if (!updateChecked_ && settings_.checkForUpdates && callControl_->State() == core::CallState::Idle)
        CheckUpdates(true);
      if (callControl_->State() == core::CallState::Talking) RedrawBalance();
      break;
    case DialTimer:
      timers_[DialTimer]->stop();
      callControl_->OnDialTimer();
      break;
    case StatusResetTimer:
      callControl_->OnStatusReset();
      break;
    case HookTimer:
      OnHookTimer();
      break;
    case RegistrationWatchdog:
      OnRegistrationWatchdog();
      break;
    case MessageLimitTimer:
      callControl_->OnMessageLimit();
      break;
    case QualityTimer:
      callControl_->OnQualityTimer();
      break;
  }
}

void MainFrame::FirstHeartbeat() {
  QTRACE(3, "MAIN", "first heartbeat: starting telephony");
  ApplyVoiceProcessing();
  endpoint_->Initialise(*this, recorder_.get());
  endpointInitialised_ = true;
  callControl_->SetState(core::CallState::Idle);
  CheckSoundDevicesOpen();
  // Tests open the program's dialogs by their commands: QUORVEL_TEST_COMMANDS, a
  // comma-separated list of menu command numbers and numbered commands (1024 + n) posted at
  // this tick. Not for normal use.
  PostTestCommands("QUORVEL_TEST_COMMANDS");
  if (settings_.CredentialsUsable()) {
    PostRegistration([this] { RegisterWithFailover(); });
  } else {
    QTRACE(3, "MAIN", "no usable user name and password: asking for them");
    OpenGeneralDialog();
    if (destroying_) return;  // the program was ended while the dialog was open
  }
  if (!callControl_->DialBuffer().isEmpty()) callControl_->NumberChanged();
}

void MainFrame::ApplyStatus(int index) {
  if (index < 0 || index > 2) return;
  callControl_->SetPresence(index);
  if (window_) window_->SetStatusIcon(index);
  QTRACE(3, "MAIN", "status " << index);
  if (!endpointInitialised_) return;
  if (index == 0) {
    PostRegistration([this] { endpoint_->Unregister(); });
  } else {
    PostRegistration([this] {
      if (!endpoint_->HasGatekeeperClient()) RegisterWithFailover();
    });
  }
}

void MainFrame::ShowPresence(int index) {
  if (window_) {
    window_->SetStatusIcon(index);
    window_->SelectStatus(index);
  }
}

void MainFrame::PostRegistration(std::function<void()> job) {
  if (registration_ && !destroying_) registration_->Post(std::move(job));
}

bool MainFrame::RegisterWithFailover() {
  if (!settings_.CredentialsUsable()) {
    // The general dialog's own length test fails: the program stays unregistered and Offline.
    QTRACE(3, "GK", "no usable user name and password: staying unregistered");
    callControl_->SetPresence(0);
    RunOnUiThread([this] { ShowPresence(0); });
    return false;
  }
  const int count = static_cast<int>(settings_.gatekeepers.size());
  if (count == 0) {
    endpoint_->ReportRegistrationFailure();
    return false;
  }
  const int start = settings_.gatekeeperIndex >= 0 && settings_.gatekeeperIndex < count ? settings_.gatekeeperIndex : 0;
  int entry = start;
  do {
    if (endpoint_->RegisterWithGatekeeper(settings_.gatekeepers[entry])) {
      if (entry != start) {
        settings_.gatekeeperIndex = entry;
        core::WriteTextSetting(*store_, "Gatekeeper", settings_.gatekeepers[entry]);
        QTRACE(3, "GK", "gatekeeper " << settings_.gatekeepers[entry].toStdString() << " now in use");
      }
      return true;
    }
    entry = (entry + 1) % count;
  } while (entry != start && !registration_->Stopping());
  settings_.gatekeeperIndex = start;
  QTRACE(2, "GK", "no gatekeeper of the list accepted the registration");
  return false;
}

// The gatekeeper client is created and removed only by registration jobs, all posted from this
// thread: while the worker is idle it can be looked at here.
void MainFrame::RegistrationWatch() {
  if (!endpointInitialised_ || !registration_->Idle()) return;
  if (endpoint_->GetRegistrationFailReason() != 0 && callControl_->Presence() != 0) {
    QTRACE(2, "GK", "registration lost (reason " << endpoint_->GetRegistrationFailReason() << ")");
    PostRegistration([this] {
      if (endpoint_->GetRegistrationFailReason() != 0) endpoint_->ReportRegistrationFailure();
    });
  }
}

void MainFrame::OnRegistrationWatchdog() {
  if (!endpointInitialised_ || endpoint_->UnregisteredByUser() || !registration_->Idle()) return;
  if (!settings_.CredentialsUsable()) {
    QTRACE(5, "GK", "watchdog: no usable user name and password");
    return;
  }
  if (!endpoint_->HasGatekeeperClient() ||
      endpoint_->GetRegistrationFailReason() == h323::H323Gatekeeper::TransportError) {
    QTRACE(3, "GK", "watchdog: registering again");
    PostRegistration([this] { RegisterWithFailover(); });
  }
}

void MainFrame::SetStatus(int index) {
  ApplyStatus(index);
  if (window_ && index >= 0 && index <= 2) window_->SelectStatus(index);
}

void MainFrame::OnHandOver(quint32 code, const QByteArray& bytes) {
  switch (code) {
    case HandOverNumber: {
      QTRACE(3, "HANDOVER", "number \"" << bytes.left(telephony::CallControl::kMaxDialBuffer).toStdString()
                                        << "\" handed over");
      if (window_) window_->RestoreFromTray();
      callControl_->SetDialBuffer(bytes);
      callControl_->NumberChanged();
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

void MainFrame::OnCommand(int number, long wParam, long lParam) {
  QTRACE(5, "MAIN", "command " << number);
  const QPoint p(static_cast<int>(wParam), static_cast<int>(lParam));
  if (window_ && window_->HandleUiCommand(number, p)) return;
  if (number >= cmd::Button0 && number <= cmd::Button9) {
    callControl_->PressKey(number - cmd::Button0);
    return;
  }
  switch (number) {
    case cmd::Asterix: callControl_->PressKey(14); break;
    case cmd::Pound: callControl_->PressKey(15); break;
    case cmd::Dial:
    case cmd::OffHook: callControl_->DialAction(); break;
    case cmd::ESC: callControl_->CancelAction(); break;
    case cmd::OnHook: OnHookCommand(); break;
    case cmd::ButtonPlus: callControl_->Append('+'); break;
    case cmd::Record:
      if (recorder_) {
        recorder_->ToggleRecording();
        if (window_) window_->SetRecording(recorder_->IsRecording());
      }
      break;
    case cmd::ForwardCall: callControl_->ForwardRingingCall(); break;
    case cmd::ServerCheckDone:
      // The service asks for NAT traversal that the gatekeeper did not detect: register anew,
      // so that the next gatekeeper client traverses the NAT.
      if (endpointInitialised_ && endpoint_->NatRequired() && !endpoint_->NatDetectedByGatekeeper()) {
        const QString gatekeeper = settings_.Gatekeeper();
        PostRegistration([this, gatekeeper] { endpoint_->OnServerCheckDone(gatekeeper); });
      }
      break;
    case cmd::Recent: ShowRecentMenu(p); break;
    case cmd::Plus: soundSystem_->Plus(); break;
    case cmd::NewContact: addressTree_->NewContact(); break;
    case cmd::UserInfo: addressTree_->EditSelectedContact(); break;
    case cmd::DeleteAddress: addressTree_->DeleteSelectedContact(); break;
    case cmd::FilterAll:
    case cmd::FilterIncoming:
    case cmd::FilterOutgoing:
    case cmd::FilterFailed: callList_->SetFilter(number - cmd::FilterAll); break;
    case cmd::Minus: soundSystem_->Minus(); break;
    default: break;
  }
}

// --- Handsets ---------------------------------------------------------------------------

void MainFrame::CreateHandset() {
  devices::Handset::Hooks hooks;
  hooks.postCommand = [this](int command) { QCoreApplication::postEvent(this, new cmd::CommandEvent(command, 0, 0)); };
  hooks.windowActive = [this] { return window_ && window_->isActiveWindow(); };
  hooks.devicesChanged = [this](const std::string& wanted) {
    if (!destroying_) LoadHandset(wanted);
  };
  hooks.defaultDeviceName = [](bool output) {
    return qaudio::DefaultDeviceName(output ? qaudio::Direction::Playback : qaudio::Direction::Capture);
  };
  handset_ = std::make_unique<devices::Handset>(qhid::SystemHid(), std::move(hooks));
}

// The handset scan decides the play and record device names (in memory only), then the sound
// devices are selected with them.
void MainFrame::LoadHandset(const std::string& wanted) {
  devices::SoundNames names{settings_.playDevice.toStdString(), settings_.recordDevice.toStdString()};
  handset_->LoadHandset(wanted, names, settings_.autoselectAudio);
  settings_.playDevice = QString::fromStdString(names.play);
  settings_.recordDevice = QString::fromStdString(names.record);
  QTRACE(3, "HID", "sound devices \"" << names.play << "\" and \"" << names.record << "\"");
  soundSystem_->SelectSoundDevices(names.play, names.record);
  if (soundChecked_) CheckSoundDevicesOpen();  // a device came or went
}

// Whether calls will have sound: the user is told once when no sound device opens (the idle
// status text keeps saying it), and again by every call that starts without one.
void MainFrame::CheckSoundDevicesOpen() {
  soundChecked_ = true;
  callControl_->SetSoundMissing(!soundSystem_->DevicesOpen());
}

void MainFrame::OnHookCommand() {
  const devices::HookLogic::OnHookResult r = handset_->Hook().OnHook();
  if (r.restartTimer) timers_[HookTimer]->start();
  if (r.action == devices::HookLogic::Action::Cancel) callControl_->CancelAction();
}

void MainFrame::OnHookTimer() {
  timers_[HookTimer]->stop();
  QTRACE(4, "HID", "handset lifted");
  if (handset_->Hook().HookTimerExpired() == devices::HookLogic::Action::Dial) callControl_->DialAction();
}

void MainFrame::OnMenuCommand(int id) {
  QTRACE(5, "MAIN", "menu command " << id);
  if (id >= kMenuRecentFirst && id <= kMenuRecentLast) {
    callControl_->ChooseRecentNumber(id - kMenuRecentFirst);
    return;
  }
  if (id >= kMenuNumberFirst && id <= kMenuNumberLast) {
    const int entry = id - kMenuNumberFirst;  // 0 h323Id, 1..5 phones
    DialNumber(QString::fromStdString(entry == 0 ? numberMenuContact_.H323Id() : numberMenuContact_.Phone(entry)));
    return;
  }
  switch (id) {
    case kAppExitCommand:
      if (window_) window_->close();
      break;
    case kMenuRestore:
      if (window_) window_->RestoreFromTray();
      break;
    case kMenuStatusOffline:
    case kMenuStatusOnline:
    case kMenuStatusDnd:
      SetStatus(id - kMenuStatusOffline);
      break;
    case kMenuHomePage:
      ui::MainWindow::OpenWebAddress(skin_.homePage);
      break;
    case kMenuAddMoney:
      ui::MainWindow::OpenWebAddress(skin_.addMoneyUrl);
      break;
    case kMenuGeneral: OpenGeneralDialog(); break;
    case kMenuDialing: OpenDialingDialog(); break;
    case kMenuIncoming: OpenIncomingDialog(); break;
    case kMenuAdvanced: OpenAdvancedDialog(); break;
    case kMenuAbout:
      if (window_) window_->ShowAbout();
      break;
    case ui::kAccelSendLog: SendLogCommand(); break;
    case ui::kAccelUpdate: UpdateCommand(); break;
    case ui::kAccelGainUp:
    case ui::kAccelGainDown:
      if (recorder_) {
        audio::MicGain gain = recorder_->GetMicGain();
        if (id == ui::kAccelGainUp) audio::MicGainPageDown(gain);
        else audio::MicGainPageUp(gain);
        recorder_->SetMicGain(gain);
        QTRACE(4, "MAIN", "microphone gain " << gain.factor << " >> " << gain.shift);
      }
      break;
    default:
      break;
  }
}

void MainFrame::ShowRecentMenu(QPoint p) {
  if (!window_) return;
  QStringList entries;
  for (int i = 0; i < recentNumbers_.Size(); ++i) entries << DisplayName(recentNumbers_.At(i));
  window_->ShowRecentMenu(p, entries);
}

// --- Settings dialogs ------------------------------------------------------------------

void MainFrame::OpenGeneralDialog() {
  ui::CGeneralDlg dialog(settings_, QString::fromStdString(skin_.buyPinUrl), window_);
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.Save(*store_);
  QTRACE(3, "MAIN", "user name changed to " << settings_.username.toStdString());
  if (!endpointInitialised_) return;
  const QString gatekeeper = settings_.Gatekeeper();
  PostRegistration([this, gatekeeper] {
    endpoint_->ApplyUserNames();
    endpoint_->RegisterWithGatekeeper(gatekeeper);
  });
}

void MainFrame::OpenDialingDialog() {
  ui::CDialingSettingsDlg dialog(settings_, window_);
  if (dialog.exec() == QDialog::Accepted) dialog.Save(*store_);
}

void MainFrame::OpenIncomingDialog() {
  ui::CIncomingDlg dialog(settings_, window_);
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.Save(*store_);
  if (!recorder_) return;
  recorder_->SetAutoAnswerMicOn(settings_.autoAnswerMicOn);
  if (dialog.Greeting().Replaced()) {
    // A new welcome message answers callers at once, not only after a restart.
    const std::vector<audio::Sample> samples = audio::ReadGreeting(audio::kWelcomeMessageFile);
    recorder_->ReplaceGreeting(samples);
    QTRACE(3, "MAIN", "welcome message: " << samples.size() << " samples, in use from now on");
  }
}

void MainFrame::ApplyVoiceProcessing() {
  if (!endpoint_) return;
  audio::VoiceProcessingSettings voice;
  voice.echoCancellation = settings_.echoCancellation;
  voice.noiseSuppression = settings_.noiseSuppression;
  endpoint_->SetVoiceProcessing(voice);
}

void MainFrame::OpenAdvancedDialog() {
  ui::CAdvancedDlg dialog(settings_, ui::SystemAudioDeviceNames, window_);
  // The language offered as current is the one the next start reads (it may have been chosen
  // already in this run).
  core::MessageCatalogue next;
  next.Load(paths_.CataloguePath());
  dialog.OfferCatalogues(core::FindCatalogues(paths_.LanguageDirectory()), next.GetText(msg::LANG_ID));
  if (dialog.exec() != QDialog::Accepted) return;
  if (const auto& chosen = dialog.ChosenCatalogue()) {
    // The catalogue is read at start: the copy beside the executable applies at the next one.
    QString error;
    if (!core::InstallCatalogue(chosen->path, paths_.UserCataloguePath(), error)) app::ShowErrorText(window_, error);
  }
  dialog.Save(*store_, [this] {
    // The handsets are reopened: with automatic sound devices, or with the named ones.
    LoadHandset(settings_.autoselectAudio ? std::string() : settings_.playDevice.toStdString());
  });
  // Applying the options: tracing, topmost; the endpoint's ports and registration follow.
  OpenTraceFile(false);
  if (window_) {
    const bool visible = window_->isVisible();
    window_->setWindowFlag(Qt::WindowStaysOnTopHint, settings_.alwaysOnTop);
    if (visible) window_->show();
  }
  ApplyVoiceProcessing();
  // The codecs (wideband or not) apply from the next call on.
  if (endpoint_ && endpointInitialised_) endpoint_->ApplyCodecs();
  QTRACE(3, "MAIN", "advanced options applied");
  if (endpointInitialised_) {
    const QString gatekeeper = settings_.Gatekeeper();
    PostRegistration([this, gatekeeper] { endpoint_->RegisterWithGatekeeper(gatekeeper); });
  }
}

// --- ui::WindowHost --------------------------------------------------------------------

void MainFrame::KeyTyped(int key) { callControl_->PressKey(key); }
void MainFrame::BackspaceTyped() { callControl_->Backspace(); }
void MainFrame::EnterTyped() { callControl_->DialAction(); }
void MainFrame::EscapeTyped() {
  if (soundSystem_ && soundSystem_->Player()) soundSystem_->Player()->Stop();
  callControl_->CancelAction();
}
void MainFrame::PlusTyped() { callControl_->Append('+'); }
void MainFrame::PasteText(const std::string& text) { callControl_->Paste(QByteArray::fromStdString(text)); }
void MainFrame::StatusChosen(int index) { ApplyStatus(index); }
void MainFrame::PlayLevelMoved(int position) { soundSystem_->OnSpeakerSliderMoved(position); }
void MainFrame::RecordLevelMoved(int position) { soundSystem_->OnMicSliderMoved(position); }

// --- telephony::CallWindow -------------------------------------------------------------

void MainFrame::ShowNumber(const QString& text) {
  if (window_) window_->ShowNumber(text);
}

void MainFrame::SetStatusText(const QString& text) {
  QTRACE(4, "STATUS", text.toStdString());
  if (window_) window_->SetStatusText(text);
}

void MainFrame::AppendStatusText(const QString& text) {
  QTRACE(4, "STATUS", "+" << text.toStdString());
  if (window_) window_->AppendStatusText(text);
}

void MainFrame::ShowCallQuality(const QString& text) {
  if (!window_) return;
  window_->SetCallQuality(text);
  QTRACE(4, "STATUS", "tooltip \"" << window_->CallQuality().toStdString() << "\"");
}

void MainFrame::PlayKeyTone(int index) {
  if (soundSystem_) soundSystem_->PlayKeyTone(index);
}

QString MainFrame::DisplayName(const QString& number) {
  return addressTree_ ? contacts::FormatPartyText(number, false, &addressTree_->Directory()) : number;
}

void MainFrame::StartTimer(int id, int ms) {
  if (id >= DialTimer && id <= QualityTimer) timers_[id]->start(ms);
}

void MainFrame::StopTimer(int id) {
  if (id >= DialTimer && id <= QualityTimer) timers_[id]->stop();
}

bool MainFrame::IsTimerActive(int id) const {
  return id >= DialTimer && id <= QualityTimer && timers_[id]->isActive();
}

void MainFrame::RunOnUiThread(std::function<void()> task) {
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

bool MainFrame::IsBlockedCaller(const QString& number) {
  if (!addressTree_) return false;
  const std::optional<contacts::ContactEntry> contact = addressTree_->FindContactByNumber(number);
  return contact && contact->record.Group() == core::Catalogue().GetTextUtf8(msg::MSG_BLACK_LOG);
}

void MainFrame::StartRinging() {
  if (!ringer_ || destroying_ || ringer_->IsRinging()) return;
  ringer_->Start();
}

void MainFrame::StopRinging() {
  if (ringer_) ringer_->Stop();
}

void MainFrame::ClearLevelIndicators() {
  if (!window_) return;
  window_->ClearIndicator(ui::MainWindow::kIn);
  window_->ClearIndicator(ui::MainWindow::kOut);
}

void MainFrame::CallTimeStarted(std::int64_t now) {
  balance_.callStartTime = now;
  RedrawBalance();
}

void MainFrame::CallTimeEnded() {
  balance_.callDurationLimit = 0;
  RedrawBalance();
}

void MainFrame::ReloadCallList() {
  if (callList_ && !destroying_) contacts::CCallList::PostReload(callList_);
}

void MainFrame::RedrawBalance() {
  if (!window_ || destroying_) return;
  window_->RedrawBalance(balance_, callControl_->State() == core::CallState::Talking, std::time(nullptr),
                         paths_.CurrencyPath());
}

// --- telephony::PhoneEvents ------------------------------------------------------------

telephony::IncomingDecision MainFrame::OnIncomingCall(const telephony::CallInfo& call) {
  return callControl_->OnIncomingCall(call);
}

void MainFrame::OnCallEstablished(const telephony::CallInfo& call) { callControl_->OnCallEstablished(call); }

void MainFrame::OnCallCleared(const telephony::CallInfo& call) { callControl_->OnCallCleared(call); }

void MainFrame::OnCallWithoutSound(const std::string& token) { callControl_->OnCallWithoutSound(token); }

void MainFrame::OnBalance(const std::string& amount, bool mode, unsigned durationLimit) {
  RunOnUiThread([this, amount, mode, durationLimit] {
    if (!balance_.Report(amount, mode, static_cast<int>(durationLimit), std::time(nullptr))) return;
    QTRACE(4, "MAIN", "balance " << balance_.balanceAmount << ", currency " << balance_.currencyCode << ", limit "
                                 << balance_.callDurationLimit);
    RedrawBalance();
  });
}

void MainFrame::ShowStatusMessage(const QString& text) {
  RunOnUiThread([this, text] { callControl_->ShowStatusMessage(text); });
}

void MainFrame::OnRegistered() {
  // Online, also when DoNotDisturb was chosen before.
  callControl_->SetPresence(1);
  QTRACE(3, "MAIN", "status 1");
  RunOnUiThread([this] {
    ShowPresence(1);
    // Tests choose a status that registering would undo: QUORVEL_TEST_COMMANDS_REGISTERED, as
    // QUORVEL_TEST_COMMANDS, posted after the first registration. Not for normal use.
    if (!registeredCommandsPosted_) {
      registeredCommandsPosted_ = true;
      PostTestCommands("QUORVEL_TEST_COMMANDS_REGISTERED");
    }
  });
}

void MainFrame::PostTestCommands(const char* variable) {
  for (const QString& word : qEnvironmentVariable(variable).split(',', Qt::SkipEmptyParts)) {
    const int id = word.toInt();
    if (cmd::IsCommand(static_cast<QEvent::Type>(id))) QCoreApplication::postEvent(this, new cmd::CommandEvent(id));
    else QCoreApplication::postEvent(this, new cmd::MenuCommandEvent(id));
  }
}

void MainFrame::OnRegistrationFailed() {
  callControl_->SetPresence(0);
  QTRACE(3, "MAIN", "status 0");
  RunOnUiThread([this] { ShowPresence(0); });
  endpoint_->Unregister();
}

void MainFrame::OnRegistering() {
  RunOnUiThread([this] { callControl_->ShowRegistering(); });
}

void MainFrame::SetBusy(bool busy) {
  RunOnUiThread([busy] {
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
  });
}

void MainFrame::HideBalance() {
  RunOnUiThread([this] {
    balance_.Forget();
    RedrawBalance();
  });
}

// --- contacts::ContactsHost ------------------------------------------------------------

void MainFrame::DialNumber(const QString& number) { callControl_->DialNumber(number); }
void MainFrame::DialNumberAsIs(const QString& number) { callControl_->DialNumberAsIs(number); }

void MainFrame::ShowNumberMenu(const store::ContactRecord& contact, const QPoint&) {
  if (!window_) return;
  numberMenuContact_ = contact;
  std::array<QString, 6> values;
  std::array<QString, 6> labels;
  // The h323Id entry has no note of its own; it is shown without one.
  values[0] = QString::fromStdString(contact.H323Id());
  for (int k = 1; k <= 5; ++k) {
    values[k] = QString::fromStdString(contact.Phone(k));
    labels[k] = QString::fromStdString(contact.PhoneLabel(k));
  }
  window_->ChooseContactNumber(values, labels);
}

void MainFrame::PlayMessage(const QString& path) {
  if (soundSystem_ && soundSystem_->Player()) soundSystem_->Player()->PlayFile(path.toStdString());
}

void MainFrame::EscapePressed() { EscapeTyped(); }

QString MainFrame::RecordingsDirectory() const { return QString::fromUtf8(recordingsDirectory_); }

// --- Shutdown ----------------------------------------------------------------------------

void MainFrame::OnWindowDestroy() {
  destroying_ = true;
  callControl_->SetDestroying();
  QTRACE(3, "MAIN", "main window closing");
  // 2. The window position, when on screen; 11. the recent numbers. Both are stored first, so
  // that a gatekeeper that does not answer the unregistration cannot hold them past the end.
  StoreWindowPosition();
  recentNumbers_.SaveRecentNumbers(*store_);
  // 3. The notification-area icon goes with the window; 4-6. gatekeeper and devices: the
  // calls end and the registration is given up before the sound system goes.
  for (QTimer* t : timers_)
    if (t) t->stop();
  // A registration that waits for a gatekeeper ends at once; a standing one is given up below.
  if (endpoint_) endpoint_->AbortGatekeeperRequests();
  if (registration_) registration_->Stop();
  if (endpoint_) {
    if (endpointInitialised_) endpoint_->Unregister();
    endpoint_->ShutDown();
  }
  // 7. Local ringing stops (the ring thread gets at most 500 ms).
  if (ringer_ && ringer_->IsRinging()) {
    ringer_->Stop();
    ringer_->WaitStopped(500);
  }
  // 6. The handset devices and the notices of arrivals and removals.
  if (handset_) handset_->Close();
  // 8. The wave output player; 10. the tones and clips.
  soundSystem_.reset();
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
