#include "ui/SkinShape.h"

#include <algorithm>
#include <vector>

namespace ui {
namespace {

// Builds a region from rows of horizontal runs. Identical consecutive rows are merged into
// one band, so that the rectangles handed to QRegion::setRects are y-x banded as it needs.
class BandBuilder {
 public:
  // Adds row Y (window coordinates) whose runs are RUNS (x, x-end pairs, sorted, disjoint,
  // not touching).
  void AddRow(int y, const std::vector<int>& runs) {
    if (runs.empty()) {
      lastRuns_.clear();
      lastEmpty_ = true;
      return;
    }
    if (!lastEmpty_ && y == lastY_ + 1 && runs == lastRuns_) {
      for (std::size_t i = bandStart_; i < rects_.size(); ++i) rects_[i].setBottom(y);
    } else {
      bandStart_ = rects_.size();
      for (std::size_t i = 0; i < runs.size(); i += 2)
        rects_.emplace_back(QPoint(runs[i], y), QPoint(runs[i + 1] - 1, y));
      lastRuns_ = runs;
    }
    lastY_ = y;
    lastEmpty_ = false;
  }
  QRegion Region() const {
    QRegion r;
    if (!rects_.empty()) r.setRects(rects_.data(), static_cast<int>(rects_.size()));
    return r;
  }

 private:
  std::vector<QRect> rects_;
  std::vector<int> lastRuns_;
  std::size_t bandStart_ = 0;
  int lastY_ = 0;
  bool lastEmpty_ = true;
};

std::optional<QRegion> Scan(const QImage& src, QRgb key, int w, int h, int x, int y, int sx, int sy) {
  if (src.isNull() || w <= 0 || h <= 0) return std::nullopt;
  const QImage image = (src.format() == QImage::Format_RGB32 || src.format() == QImage::Format_ARGB32)
                           ? src
                           : src.convertToFormat(QImage::Format_RGB32);
  const QRgb k = key & 0xFFFFFFu;
  // Only the part of the block that lies inside the image can be opaque.
  const long long c0 = std::max<long long>(0, -static_cast<long long>(sx));
  const long long c1 = std::min<long long>(w, static_cast<long long>(image.width()) - sx);
  const long long r0 = std::max<long long>(0, -static_cast<long long>(sy));
  const long long r1 = std::min<long long>(h, static_cast<long long>(image.height()) - sy);
  BandBuilder bands;
  std::vector<int> runs;
  for (long long j = r0; j < r1; ++j) {
    runs.clear();
    if (c0 < c1) {
      const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(sy + j)));
      long long i = c0;
      while (i < c1) {
        while (i < c1 && (row[sx + i] & 0xFFFFFFu) == k) ++i;
        if (i >= c1) break;
        long long start = i;
        while (i < c1 && (row[sx + i] & 0xFFFFFFu) != k) ++i;
        runs.push_back(static_cast<int>(x + start));
        runs.push_back(static_cast<int>(x + i));
      }
    }
    bands.AddRow(static_cast<int>(y + j), runs);
  }
  return bands.Region();
}

}  // namespace

std::optional<QRegion> ComputeControlShape(const QImage& image, QRgb key, int w, int h, int x, int y,
                                           int sx, int sy) {
  return Scan(image, key, w, h, x, y, sx, sy);
}

std::optional<QRegion> ComputeWindowShape(const QImage& image, QRgb key) {
  if (image.isNull()) return std::nullopt;
  return Scan(image, key, image.width(), image.height(), 0, 0, 0, 0);
}

}  // namespace ui
