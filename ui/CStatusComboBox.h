// CStatusComboBox: the presence status selector on the skin. Its three items draw their
// status icon and their text in the status colour; a choice goes to the host, and the
// keyboard focus returns to the main window whenever the list closes.
#pragma once

#include <QComboBox>
#include <QPointer>

namespace ui {

class WindowHost;

class CStatusComboBox : public QComboBox {
  Q_OBJECT
 public:
  /// A selector whose font face is FACE (13 pixels, bold); choices go to HOST, the focus goes
  /// back to FOCUSTARGET.
  CStatusComboBox(const QString& face, WindowHost* host, QWidget* focusTarget, QWidget* parent = nullptr);
  /// Selects INDEX without reporting it as a choice (SetStatus).
  void SelectStatus(int index);
  /// The text colour of status INDEX: red, dark green, grey.
  static QColor StatusColour(int index);
  void hidePopup() override;

 private:
  WindowHost* host_;
  QPointer<QWidget> focusTarget_;
};

}  // namespace ui
