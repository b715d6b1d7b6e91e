// SkinPainter: the drawing primitives of the default skin (bodies, keys, glyphs).
#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

namespace skingen {

/// The look a control is drawn in.
enum class Look { Normal, Pressed, Hover };

/// The colours of one kind of button in its three looks.
struct ButtonColours {
  QColor top, bottom, border, text;
};

/// A vertical gradient brush over R.
QBrush VerticalGradient(const QRectF& r, const QColor& top, const QColor& bottom);
/// Draws a raised button of PATH (bounds R) in COLOURS, with a soft drop shadow unless pressed.
void DrawButton(QPainter& p, const QPainterPath& path, const QRectF& r, const ButtonColours& colours, Look look);

// Glyphs, drawn centred in R with pen colour C.
void DrawHandset(QPainter& p, const QRectF& r, const QColor& c, double rotationDegrees);
void DrawMenuGlyph(QPainter& p, const QRectF& r, const QColor& c);
void DrawMinimizeGlyph(QPainter& p, const QRectF& r, const QColor& c);
void DrawCloseGlyph(QPainter& p, const QRectF& r, const QColor& c);
void DrawClockGlyph(QPainter& p, const QRectF& r, const QColor& c);
void DrawGlobeGlyph(QPainter& p, const QRectF& r, const QColor& c);
void DrawRecordGlyph(QPainter& p, const QRectF& r, const QColor& ring, const QColor& dot);
void DrawPersonGlyph(QPainter& p, const QRectF& r, const QColor& c);
void DrawTrashGlyph(QPainter& p, const QRectF& r, const QColor& c);
void DrawSpeakerGlyph(QPainter& p, const QRectF& r, const QColor& c);
void DrawMicGlyph(QPainter& p, const QRectF& r, const QColor& c);
void DrawPlusGlyph(QPainter& p, const QRectF& r, const QColor& c, double width);
void DrawMinusGlyph(QPainter& p, const QRectF& r, const QColor& c, double width);
void DrawArrowGlyph(QPainter& p, const QRectF& r, const QColor& c, bool incoming);
void DrawComputerGlyph(QPainter& p, const QRectF& r, const QColor& c);
void DrawHouseGlyph(QPainter& p, const QRectF& r, const QColor& c);
void DrawMobileGlyph(QPainter& p, const QRectF& r, const QColor& c);
void DrawOfficeGlyph(QPainter& p, const QRectF& r, const QColor& c);
void DrawEnvelopeGlyph(QPainter& p, const QRectF& r, const QColor& c);

}  // namespace skingen
