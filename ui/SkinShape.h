// SkinShape: the shapes of the window and of the push controls, computed from the colour
// key of the skin and Buttons images.
#pragma once

#include <QImage>
#include <QRegion>

#include <optional>

namespace ui {

/// The shape of a w x h control at (x, y) whose look is the block of IMAGE at (sx, sy): the
/// full rectangle minus the pixels whose source pixel has exactly the colour KEY (RGB only).
/// Source pixels outside IMAGE are cut out too (nothing is read outside it). Nothing when
/// the image is null or the size is not positive.
std::optional<QRegion> ComputeControlShape(const QImage& image, QRgb key, int w, int h, int x, int y,
                                           int sx, int sy);
/// The window shape: every pixel of IMAGE that is not the colour KEY, at the window origin.
/// Nothing when the image is null.
std::optional<QRegion> ComputeWindowShape(const QImage& image, QRgb key);

}  // namespace ui
