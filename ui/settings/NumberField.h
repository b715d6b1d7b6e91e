// NumberField: reading a whole number from an edit of a settings dialog, with the usual
// messages when the text is not a number or lies outside its range.
#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace ui {

/// The text shown when TEXT is not a whole number.
QString NotANumberText();
/// The text shown when a number is outside MIN..MAX.
QString OutOfRangeText(int min, int max);

/// Reads EDIT as a whole number in MIN..MAX into VALUE. Otherwise shows the message in a
/// warning box over DIALOG, selects the edit's text, gives it the focus and returns false.
bool ReadNumber(QWidget* dialog, QLineEdit* edit, int min, int max, int& value);

}  // namespace ui
