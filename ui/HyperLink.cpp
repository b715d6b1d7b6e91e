#include "ui/HyperLink.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include "core/MessageIds.h"
#include "platform/Trace.h"
#include "ui/Texts.h"

namespace ui {

HyperLink::HyperLink(const QString& text, QWidget* parent) : QLabel(text, parent) {
  opener_ = &HyperLink::OpenWithDesktop;
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  hoverTimer_.setInterval(100);
  connect(&hoverTimer_, &QTimer::timeout, this, &HyperLink::HoverTick);
  Prepare();
}

void HyperLink::Prepare() {
  if (target_.isEmpty()) {
    target_ = text();
    if (target_.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)) target_.prepend(QStringLiteral("http://"));
  }
  if (text().isEmpty()) setText(target_);
  setToolTip(TooltipFor(target_));
  prepared_ = true;
}

void HyperLink::SetTarget(const QString& target) {
  target_ = target;
  if (text().isEmpty()) setText(target_);
  setToolTip(TooltipFor(target_));
}

QString HyperLink::TooltipFor(const QString& target) {
  if (target.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)) return Text(msg::MSG_GO_TO) + target.mid(7);
  if (target.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive)) return QStringLiteral("E-mail ") + target.mid(7);
  return target;
}

QString HyperLink::FailureText(int result) {
  switch (result) {
    case 0: return QStringLiteral("The operating system is out\nof memory or resources.");
    case 2: return QStringLiteral("The specified file was not found.");
    case 3: return QStringLiteral("The specified path was not found.");
    case 5: return QStringLiteral("The operating system denied\naccess to the specified file.");
    case 8: return QStringLiteral("There was not enough memory to complete the operation.");
    case 11: return QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
    case 26: return QStringLiteral("A sharing violation occurred. ");
    case 27: return QStringLiteral("The filename association is\nincomplete or invalid.");
    case 28: return QStringLiteral("The DDE transaction could not\nbe completed because the request timed out.");
    case 29: return QStringLiteral("The DDE transaction failed.");
    case 30:
      return QStringLiteral("The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.");
    case 31: return QStringLiteral("There is no application associated\nwith the given filename extension.");
    case 32: return QStringLiteral("The specified dynamic-link library was not found.");
    default: return QStringLiteral("Unknown Error (%1) occurred.").arg(result);
  }
}

int HyperLink::OpenWithDesktop(const QString& target) {
  // A target that looks like an option would be taken as one by the opener.
  if (target.isEmpty() || target.startsWith(QLatin1Char('-'))) return 2;
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return 31;  // nothing is associated with the address
  QProcess process;
  process.setProgram(opener);
  process.setArguments({target});
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  qint64 pid = 0;
  if (!process.startDetached(&pid)) {
    switch (process.error()) {
      case QProcess::FailedToStart: return 5;  // not allowed to run the opener
      default: return 0;
    }
  }
  QTRACE(4, "UI", "opened " << target.toStdString());
  return 33;
}

bool HyperLink::Open() {
  hover_ = false;
  const int result = opener_ ? opener_(target_) : 31;
  if (result > 32) {
    visited_ = true;
    update();
    return true;
  }
  QApplication::beep();
  const QString text = QStringLiteral("Unable to open hyperlink:\n\n") + FailureText(result);
  QTRACE(2, "UI", "cannot open link, result " << result);
  if (showBox_) QMessageBox::warning(this, QString(), text);
  emit OpenFailed(text);
  update();
  return false;
}

QColor HyperLink::CurrentColour() const {
  if (hover_) return kHoverColour;
  if (visited_) return kVisitedColour;
  return kLinkColour;
}

void HyperLink::mouseMoveEvent(QMouseEvent* event) {
  if (!hover_) {
    hover_ = true;
    update();
    hoverTimer_.start();
  }
  QLabel::mouseMoveEvent(event);
}

void HyperLink::HoverTick() {
  if (!rect().contains(mapFromGlobal(QCursor::pos())) || !underMouse()) {
    hover_ = false;
    hoverTimer_.stop();
    update();
  }
}

void HyperLink::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Open();
  QLabel::mouseReleaseEvent(event);
}

void HyperLink::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  QFont f = font();
  f.setUnderline(hover_);
  p.setFont(f);
  p.setPen(CurrentColour());
  p.drawText(rect(), static_cast<int>(alignment()) | Qt::TextSingleLine, text());
}

}  // namespace ui
