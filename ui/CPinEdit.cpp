#include "ui/CPinEdit.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>

namespace ui {

CPinEdit::CPinEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
  connect(this, &QLineEdit::textChanged, this, &CPinEdit::OnTextChanged);
  OnTextChanged(text());
}

bool CPinEdit::IsValidPin(const QString& text) {
  return text.size() >= 3 && text.size() <= 10 && text.startsWith(QStringLiteral("777"));
}

void CPinEdit::keyPressEvent(QKeyEvent* event) {
  // Remember the selection before the key changes anything.
  if (hasSelectedText()) {
    selStart_ = selectionStart();
    selEnd_ = selectionStart() + static_cast<int>(selectedText().size());
  } else {
    selStart_ = selEnd_ = cursorPosition();
  }
  QLineEdit::keyPressEvent(event);
}

void CPinEdit::OnTextChanged(const QString& current) {
  if (busy_) return;
  busy_ = true;
  const QString text = current.left(254);
  if (IsValidPin(text)) {
    last_ = text;
  } else {
    if (!IsValidPin(last_)) last_ = QStringLiteral("777");
    setText(last_);
    const int len = static_cast<int>(last_.size());
    const int s = std::clamp(selStart_, 0, len), e = std::clamp(selEnd_, 0, len);
    if (s == e) setCursorPosition(s);
    else setSelection(s, e - s);
  }
  busy_ = false;
}

}  // namespace ui
