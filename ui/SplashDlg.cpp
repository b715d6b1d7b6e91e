#include "ui/SplashDlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/Resources.h"

namespace ui {

SplashDlg::SplashDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  auto* picture = new QLabel(this);
  const QPixmap pixmap = ResourcePixmap(kBitmapSplash);
  if (pixmap.isNull()) picture->setFixedSize(356, 176);  // 237 x 108 dialog units
  else picture->setPixmap(pixmap);
  picture->setObjectName(QStringLiteral("splashPicture"));
  layout->addWidget(picture);
  setStyleSheet(QStringLiteral("QDialog { border: 1px solid #404040; }"));
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &QDialog::accept);
}

void SplashDlg::ShowSplash(int milliseconds) {
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  show();
  timer_.start(milliseconds);
}

int SplashDlg::ShowAbout() {
  adjustSize();
  const QWidget* p = parentWidget();
  if (p) move(p->geometry().center() - rect().center());
  else if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  return exec();
}

void SplashDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) accept();
  else QDialog::mousePressEvent(event);
}

void SplashDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) accept();
  else QDialog::keyPressEvent(event);  // Escape rejects
}

void SplashDlg::done(int result) {
  timer_.stop();
  QDialog::done(result);
  if (!signalled_) {
    signalled_ = true;
    emit SplashClosed();
  }
}

}  // namespace ui
