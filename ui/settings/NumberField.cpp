#include "ui/settings/NumberField.h"

#include <QLineEdit>
#include <QMessageBox>

#include "platform/Trace.h"

namespace ui {

QString NotANumberText() { return QStringLiteral("Please enter an integer."); }

QString OutOfRangeText(int min, int max) {
  return QStringLiteral("Please enter an integer between %1 and %2.").arg(min).arg(max);
}

bool ReadNumber(QWidget* dialog, QLineEdit* edit, int min, int max, int& value) {
  bool ok = false;
  const qlonglong number = edit->text().trimmed().toLongLong(&ok);
  QString problem;
  if (!ok)
    problem = NotANumberText();
  else if (number < min || number > max)
    problem = OutOfRangeText(min, max);
  if (problem.isEmpty()) {
    value = static_cast<int>(number);
    return true;
  }
  QTRACE(5, "SETTINGS", "refused '" << edit->text().toStdString() << "' in "
                                    << edit->objectName().toStdString());
  QMessageBox::warning(dialog, dialog->windowTitle(), problem);
  edit->setFocus();
  edit->selectAll();
  return false;
}

}  // namespace ui
