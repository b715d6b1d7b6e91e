// CPinEdit: an edit that always holds a valid PIN: 3 to 10 characters starting with 777. Any
// change that would make it invalid is undone and the selection from before the key restored.
#pragma once

#include <QLineEdit>

namespace ui {

class CPinEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CPinEdit(QWidget* parent = nullptr);
  /// True for 3 to 10 characters whose first three are 777.
  static bool IsValidPin(const QString& text);
  /// The last accepted text.
  QString LastAccepted() const { return last_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnTextChanged(const QString& text);

  QString last_;
  bool busy_ = false;
  int selStart_ = 0;
  int selEnd_ = 0;
};

}  // namespace ui
