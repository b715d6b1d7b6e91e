// CIncomingDlg: what happens to incoming calls (rings before the answering machine or the
// forwarding takes over, the forwarding number), the answering machine's message length and
// microphone, and how long the call history is kept. Its Record and Play buttons record and
// audition the welcome message: a new recording becomes the message in use with OK only.
#pragma once

#include <QDialog>

#include <memory>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace audio {
class GreetingRecorder;
}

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
  /// Shows SETTINGS' incoming-call values and opens the record device named by SETTINGS for
  /// the welcome message. DIRECTORY holds the welcome message files (empty: the working
  /// directory).
  explicit CIncomingDlg(core::Settings& settings, QWidget* parent = nullptr, const QString& directory = QString());
  /// Waits at most 500 ms for the end of a playback and closes the sound devices.
  ~CIncomingDlg() override;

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
  /// Before closing, a running recording of the welcome message is stopped and a new one
  /// replaces the message in use.
  void accept() override;
  /// Stops a running recording; a new recording is deleted.
  void reject() override;

  /// The welcome message's recorder (its devices, files and state).
  audio::GreetingRecorder& Greeting() const { return *greeting_; }

 private:
  struct NumberEdit {
    QLineEdit* edit;
    int min;
    int max;
    int* setting;
  };
  QLineEdit* AddNumber(const char* name, int value, int min, int max, int* setting);
  void RecordClicked();
  void PlayClicked();
  void CheckPlayback();

  core::Settings& settings_;
  QButtonGroup* mode_ = nullptr;
  QLineEdit* transfer_ = nullptr;
  QCheckBox* micOn_ = nullptr;
  QPushButton* record_ = nullptr;
  QPushButton* play_ = nullptr;
  std::vector<NumberEdit> numbers_;
  std::unique_ptr<audio::GreetingRecorder> greeting_;
  QTimer* playbackWatch_ = nullptr;
};

}  // namespace ui
