// CDialingSettingsDlg: number translation on or off and the four codes it uses. The codes can
// be edited only while translation is on; their texts are kept either way.
#pragma once

#include <QDialog>

#include <array>

class QCheckBox;
class QLineEdit;

namespace core {
struct Settings;
}
namespace store {
class Store;
}

namespace ui {

class CDialingSettingsDlg : public QDialog {
  Q_OBJECT
 public:
  /// Shows SETTINGS' dialling values.
  explicit CDialingSettingsDlg(core::Settings& settings, QWidget* parent = nullptr);

  /// Stores TranslateNumber, InterAccess, AreaAccess, CountryCode and TownCode (after OK).
  void Save(store::Store& store) const;

  QCheckBox* TranslateBox() const { return translate_; }
  /// The edits of InterAccess, AreaAccess, CountryCode and TownCode.
  const std::array<QLineEdit*, 4>& CodeEdits() const { return codes_; }

  /// Takes the values into the settings and closes.
  void accept() override;

 private:
  void UpdateEnabled();

  core::Settings& settings_;
  QCheckBox* translate_ = nullptr;
  std::array<QLineEdit*, 4> codes_{};
};

}  // namespace ui
