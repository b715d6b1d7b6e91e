#include "ui/settings/CIncomingDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "audio/GreetingRecorder.h"

#include "core/MessageIds.h"
#include "core/Settings.h"
#include "platform/Trace.h"
#include "ui/settings/NumberField.h"
#include "ui/settings/SettingsTexts.h"

namespace ui {

namespace {

constexpr int kTransferNumberLength = 39;
/// How often the end of a playback of the welcome message is looked for.
constexpr int kPlaybackWatchMs = 50;

}  // namespace

QLineEdit* CIncomingDlg::AddNumber(const char* name, int value, int min, int max, int* setting) {
  auto* edit = new QLineEdit(QString::number(value), this);
  edit->setObjectName(QLatin1String(name));
  edit->setMaxLength(11);
  numbers_.push_back({edit, min, max, setting});
  return edit;
}

CIncomingDlg::CIncomingDlg(core::Settings& settings, QWidget* parent, const QString& directory)
    : QDialog(parent), settings_(settings) {
  greeting_ = std::make_unique<audio::GreetingRecorder>(settings.playDevice.toStdString(),
                                                        settings.recordDevice.toStdString(),
                                                        directory.toStdString());
  setObjectName(QStringLiteral("CIncomingDlg"));
  setWindowTitle(Text(msg::MSG_INCOMING_SETTINGS));
  auto* layout = new QVBoxLayout(this);

  // Behaviour.
  auto* behavior = new QGroupBox(Text(msg::MSG_BEHAVIOR), this);
  auto* behaviorLayout = new QVBoxLayout(behavior);
  auto* ringsRow = new QHBoxLayout;
  ringsRow->addWidget(new QLabel(Text(msg::MSG_AFTER), behavior));
  ringsRow->addWidget(AddNumber("incomingRings", settings.incomingRings, 0, 99,
                                &settings_.incomingRings));
  ringsRow->addWidget(new QLabel(Text(msg::MSG_RINGS), behavior));
  ringsRow->addStretch(1);
  behaviorLayout->addLayout(ringsRow);
  mode_ = new QButtonGroup(this);
  const struct {
    int text;
    const char* name;
  } modes[] = {{msg::MSG_CONTINUE, "modeContinue"},
               {msg::MSG_AUTOANSWER, "modeAutoAnswer"},
               {msg::MSG_FORWARD, "modeForward"}};
  for (int m = 0; m < 3; ++m) {
    auto* button = new QRadioButton(Text(modes[m].text), behavior);
    button->setObjectName(QLatin1String(modes[m].name));
    mode_->addButton(button, m);
    if (m == 0)
      button->setVisible(false);  // keeping on ringing is the choice of neither button shown
    else
      behaviorLayout->addWidget(button);
  }
  if (QAbstractButton* current = mode_->button(settings.incomingMode)) current->setChecked(true);
  auto* transferRow = new QHBoxLayout;
  transferRow->addWidget(new QLabel(QStringLiteral("+"), behavior));
  transfer_ = new QLineEdit(settings.transferNumber.left(kTransferNumberLength), behavior);
  transfer_->setObjectName(QStringLiteral("transferNumber"));
  transfer_->setMaxLength(kTransferNumberLength);
  transferRow->addWidget(transfer_, 1);
  behaviorLayout->addLayout(transferRow);
  layout->addWidget(behavior);

  // Answering machine.
  auto* machine = new QGroupBox(Text(msg::MSG_AUTOANSW), this);
  auto* machineLayout = new QVBoxLayout(machine);
  auto* durationRow = new QHBoxLayout;
  durationRow->addWidget(new QLabel(Text(msg::MSG_MAX_MSG_DURATION), machine));
  durationRow->addWidget(AddNumber("autoAnswerMaxDuration", settings.autoAnswerMaxDuration, 0,
                                   99, &settings_.autoAnswerMaxDuration));
  auto* minutes = new QLabel(Text(msg::MSG_MINUTES), machine);
  minutes->setVisible(false);  // kept out of sight
  durationRow->addWidget(minutes);
  durationRow->addStretch(1);
  machineLayout->addLayout(durationRow);
  micOn_ = new QCheckBox(Text(msg::MSG_SPY), machine);
  micOn_->setObjectName(QStringLiteral("autoAnswerMicOn"));
  micOn_->setChecked(settings.autoAnswerMicOn);
  machineLayout->addWidget(micOn_);
  auto* welcomeRow = new QHBoxLayout;
  record_ = new QPushButton(Text(msg::MSG_RECORD), machine);
  record_->setObjectName(QStringLiteral("record"));
  record_->setAutoDefault(false);
  play_ = new QPushButton(Text(msg::MSG_PLAY), machine);
  play_->setObjectName(QStringLiteral("play"));
  play_->setAutoDefault(false);
  connect(record_, &QPushButton::clicked, this, &CIncomingDlg::RecordClicked);
  connect(play_, &QPushButton::clicked, this, &CIncomingDlg::PlayClicked);
  playbackWatch_ = new QTimer(this);
  playbackWatch_->setInterval(kPlaybackWatchMs);
  connect(playbackWatch_, &QTimer::timeout, this, &CIncomingDlg::CheckPlayback);
  welcomeRow->addWidget(record_);
  welcomeRow->addWidget(play_);
  welcomeRow->addStretch(1);
  machineLayout->addLayout(welcomeRow);
  layout->addWidget(machine);

  // History.
  auto* history = new QGroupBox(Text(msg::MSG_HISTORY), this);
  auto* historyLayout = new QVBoxLayout(history);
  auto* daysRow = new QHBoxLayout;
  daysRow->addWidget(new QLabel(Text(msg::MSG_KEEP_CALLS_FOR), history));
  daysRow->addWidget(AddNumber("callsMaxDays", settings.callsMaxDays, 0, 9999,
                               &settings_.callsMaxDays));
  daysRow->addWidget(new QLabel(Text(msg::MSG_DAYS), history));
  daysRow->addStretch(1);
  auto* callsRow = new QHBoxLayout;
  callsRow->addWidget(new QLabel(ColonLabel(msg::MSG_MAXIMUM_CALLS), history));
  callsRow->addWidget(AddNumber("callsMaxCalls", settings.callsMaxCalls, 0, 9999,
                                &settings_.callsMaxCalls));
  callsRow->addStretch(1);
  historyLayout->addLayout(daysRow);
  historyLayout->addLayout(callsRow);
  layout->addWidget(history);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(Text(msg::MSG_CANCEL), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  connect(ok, &QPushButton::clicked, this, &CIncomingDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CIncomingDlg::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
}

CIncomingDlg::~CIncomingDlg() = default;

void CIncomingDlg::RecordClicked() {
  if (greeting_->IsRecording()) {
    greeting_->StopRecording();
    record_->setText(Text(msg::MSG_RECORD));
    play_->setEnabled(true);
    return;
  }
  if (!greeting_->HasInput()) return;
  record_->setText(Text(msg::MSG_STOP));
  play_->setEnabled(false);
  if (!greeting_->StartRecording()) {
    record_->setText(Text(msg::MSG_RECORD));
    play_->setEnabled(true);
  }
}

void CIncomingDlg::PlayClicked() {
  if (greeting_->PlayDevice() == audio::GreetingRecorder::kNoDevice) return;
  record_->setEnabled(false);
  play_->setEnabled(false);
  if (greeting_->Play())
    playbackWatch_->start();
  else
    CheckPlayback();
}

void CIncomingDlg::CheckPlayback() {
  if (greeting_->IsPlaying()) return;
  playbackWatch_->stop();
  record_->setEnabled(true);
  play_->setEnabled(true);
}

QRadioButton* CIncomingDlg::ModeButton(int m) const {
  return qobject_cast<QRadioButton*>(mode_->button(m));
}

void CIncomingDlg::accept() {
  std::vector<int> values(numbers_.size());
  for (std::size_t i = 0; i < numbers_.size(); ++i)
    if (!ReadNumber(this, numbers_[i].edit, numbers_[i].min, numbers_[i].max, values[i])) return;
  for (std::size_t i = 0; i < numbers_.size(); ++i) *numbers_[i].setting = values[i];
  const int mode = mode_->checkedId();
  settings_.incomingMode = mode >= 0 ? mode : 0;
  settings_.transferNumber = transfer_->text().left(kTransferNumberLength);
  settings_.autoAnswerMicOn = micOn_->isChecked();
  greeting_->Confirm();
  record_->setText(Text(msg::MSG_RECORD));
  QTRACE(4, "SETTINGS", "incoming-call settings confirmed");
  QDialog::accept();
}

void CIncomingDlg::reject() {
  greeting_->Discard();
  record_->setText(Text(msg::MSG_RECORD));
  QDialog::reject();
}

void CIncomingDlg::Save(store::Store& store) const { core::WriteIncomingSettings(store, settings_); }

}  // namespace ui
