// SplashDlg: the splash picture, shown at start-up for two seconds and as the About box.
#pragma once

#include <QDialog>
#include <QTimer>

namespace ui {

class SplashDlg : public QDialog {
  Q_OBJECT
 public:
  explicit SplashDlg(QWidget* parent = nullptr);
  /// Shows it without blocking, on top, closing itself after MILLISECONDS (start-up).
  void ShowSplash(int milliseconds = 2000);
  /// Shows it modally until a click, Enter or Escape (About).
  int ShowAbout();

 signals:
  /// Emitted once when the splash closes (the start-up event).
  void SplashClosed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;

 private:
  QTimer timer_;
  bool signalled_ = false;
};

}  // namespace ui
