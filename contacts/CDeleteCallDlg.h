// CDeleteCallDlg: asks before call records are deleted and lets the user choose whether the
// callers' recorded messages go with them.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;

namespace contacts {

class CDeleteCallDlg : public QDialog {
  Q_OBJECT
 public:
  /// Mode bits: at least one call has a recorded message; more than one call is deleted.
  static constexpr int kHasMessage = 1;
  static constexpr int kMany = 2;

  /// A dialog for MODE (kHasMessage | kMany).
  explicit CDeleteCallDlg(int mode, QWidget* parent = nullptr);

  /// The check box "also delete the messages" (preset before running, read after OK).
  bool AlsoDeleteMessages() const;
  /// Presets the check box.
  void SetAlsoDeleteMessages(bool value);

 private:
  QCheckBox* alsoDelete_ = nullptr;
};

}  // namespace contacts
