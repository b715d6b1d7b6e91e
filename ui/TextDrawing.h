// TextDrawing: the two ways texts are drawn on the skin: wrapped at word boundaries with an
// ellipsis where the end does not fit, and one line with an ellipsis.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

namespace ui {

/// Draws TEXT into RECT wrapped at word boundaries; the last line that fits ends with an
/// ellipsis when more text follows. Returns the number of lines drawn.
int DrawWrappedText(QPainter& painter, const QRect& rect, const QString& text);
/// Draws TEXT as one line at the top-left of RECT with an ellipsis where the end does not fit.
void DrawElidedLine(QPainter& painter, const QRect& rect, const QString& text);

}  // namespace ui
