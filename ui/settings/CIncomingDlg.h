// CIncomingDlg: what happens to incoming calls (rings before the answering machine or the
// forwarding takes over, the forwarding number), the answering machine's message length and
// microphone, and how long the call history is kept. Its Record and Play buttons belong to the
// welcome-message recorder, which attaches itself to RecordButton, PlayButton and finished().
#pragma once

#include <QDialog>

#include <vector>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace core {
struct Settings;
}
namespace store {
class Store;
}

namespace ui {

class CIncomingDlg : public QDialog {
  Q_OBJECT
 public:
  /// Shows SETTINGS' incoming-call values.
  explicit CIncomingDlg(core::Settings& settings, QWidget* parent = nullptr);

  /// Stores IncomingRings, IncomingMode, TransferNumber, AutoAnswerMaxDuration,
  /// AutoAnswerMicOn, CallsMaxCalls and CallsMaxDays (after OK).
  void Save(store::Store& store) const;

  /// The welcome message's Record button (text MSG_RECORD).
  QPushButton* RecordButton() const { return record_; }
  /// The welcome message's Play button (text MSG_PLAY).
  QPushButton* PlayButton() const { return play_; }
  /// The radio button of mode M (0 keep ringing, hidden; 1 answering machine; 2 forward).
  QRadioButton* ModeButton(int m) const;

  /// Checks the numbers against their ranges; takes the values into the settings and closes
  /// when all are good, otherwise names the first bad one and stays open.
  void accept() override;

 private:
  struct NumberEdit {
    QLineEdit* edit;
    int min;
    int max;
    int* setting;
  };
  QLineEdit* AddNumber(const char* name, int value, int min, int max, int* setting);

  core::Settings& settings_;
  QButtonGroup* mode_ = nullptr;
  QLineEdit* transfer_ = nullptr;
  QCheckBox* micOn_ = nullptr;
  QPushButton* record_ = nullptr;
  QPushButton* play_ = nullptr;
  std::vector<NumberEdit> numbers_;
};

}  // namespace ui
