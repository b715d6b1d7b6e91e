#include "ui/settings/CDialingSettingsDlg.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/MessageIds.h"
#include "core/Settings.h"
#include "ui/settings/SettingsTexts.h"

namespace ui {

namespace {

constexpr int kCodeLength = 31;

}  // namespace

CDialingSettingsDlg::CDialingSettingsDlg(core::Settings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setObjectName(QStringLiteral("CDialingSettingsDlg"));
  setWindowTitle(Text(msg::MSG_DIALING_SETTINGS));

  translate_ = new QCheckBox(Text(msg::MSG_TRANSLATE_NUMBER), this);
  translate_->setObjectName(QStringLiteral("translateNumber"));
  translate_->setChecked(settings.translateNumber);

  const struct {
    const char* name;
    int label;
    const QString* value;
  } fields[] = {
      {"interAccess", msg::MSG_INTERNATIONAL_ACCESS, &settings.interAccess},
      {"areaAccess", msg::MSG_AREA_ACCESS, &settings.areaAccess},
      {"countryCode", msg::MSG_COUNTRY_CODE, &settings.countryCode},
      {"townCode", msg::MSG_TOWN_CODE, &settings.townCode},
  };
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(translate_);
  auto* form = new QFormLayout;
  for (int i = 0; i < 4; ++i) {
    codes_[i] = new QLineEdit(this);
    codes_[i]->setObjectName(QLatin1String(fields[i].name));
    codes_[i]->setMaxLength(kCodeLength);
    codes_[i]->setText(*fields[i].value);
    form->addRow(ColonLabel(fields[i].label), codes_[i]);
  }
  layout->addLayout(form);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(Text(msg::MSG_CANCEL), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  connect(ok, &QPushButton::clicked, this, &CDialingSettingsDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CDialingSettingsDlg::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  connect(translate_, &QCheckBox::toggled, this, &CDialingSettingsDlg::UpdateEnabled);
  UpdateEnabled();
}

void CDialingSettingsDlg::UpdateEnabled() {
  for (QLineEdit* edit : codes_) edit->setEnabled(translate_->isChecked());
}

void CDialingSettingsDlg::accept() {
  settings_.translateNumber = translate_->isChecked();
  settings_.interAccess = codes_[0]->text().left(kCodeLength);
  settings_.areaAccess = codes_[1]->text().left(kCodeLength);
  settings_.countryCode = codes_[2]->text().left(kCodeLength);
  settings_.townCode = codes_[3]->text().left(kCodeLength);
  QDialog::accept();
}

void CDialingSettingsDlg::Save(store::Store& store) const {
  core::WriteDialingSettings(store, settings_);
}

}  // namespace ui
