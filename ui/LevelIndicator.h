// LevelIndicator: one of the two audio level graphs in the number display. Each audio buffer
// adds two columns (the standard deviation of each half of its samples); the newest column
// is drawn at the right edge.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>
#include <vector>

namespace ui {

/// The standard deviation of N 16-bit samples, rounded; false when it cannot be computed.
using DeviationFunction = std::function<bool(const std::int16_t* samples, int n, std::int32_t& result)>;

class LevelIndicator {
 public:
  /// An indicator covering RECT (window coordinates) drawn in COLOUR.
  LevelIndicator(const QRect& rect, const QColor& colour);
  /// Adds the two halves of BYTES bytes of 16-bit SAMPLES as two columns.
  void AddSamples(const std::int16_t* samples, int bytes, const DeviationFunction& deviation);
  /// Empties the history.
  void Clear();
  /// Restores the rectangle from SKINSURFACE into BACKBUFFER and draws the history.
  void Draw(QImage& backBuffer, const QImage& skinSurface) const;
  /// The rectangle drawn.
  QRect Rect() const { return rect_; }
  /// The stored height of column I (test aid).
  int HeightAt(int i) const { return history_.empty() ? 0 : history_[static_cast<std::size_t>(i)]; }
  /// The write position.
  int Position() const { return position_; }

  /// The received-audio indicator's rectangle: left part of NUMBERDISPLAY.
  static QRect InRect(const QRect& numberDisplay);
  /// The sent-audio indicator's rectangle: right part of NUMBERDISPLAY.
  static QRect OutRect(const QRect& numberDisplay);

 private:
  QRect rect_;
  QColor colour_;
  std::vector<int> history_;
  int position_ = 0;
};

}  // namespace ui
