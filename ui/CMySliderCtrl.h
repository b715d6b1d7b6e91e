// CMySliderCtrl: the volume slider on the skin, without tick marks, on a solid background in
// the skin's SliderColor.
#pragma once

#include <QColor>
#include <QSlider>

namespace ui {

class CMySliderCtrl : public QSlider {
  Q_OBJECT
 public:
  /// A slider over RECT's shape (vertical when narrower than tall) with range 0..MAXIMUM.
  CMySliderCtrl(const QColor& background, int maximum, bool vertical, QWidget* parent = nullptr);
  /// The background colour.
  QColor Background() const { return background_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_;
};

}  // namespace ui
