#include "SkinPainter.h"

#include <QLinearGradient>
#include <QtMath>

namespace skingen {

QBrush VerticalGradient(const QRectF& r, const QColor& top, const QColor& bottom) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  return QBrush(g);
}

void DrawButton(QPainter& p, const QPainterPath& path, const QRectF& r, const ButtonColours& c, Look look) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (look != Look::Pressed) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawPath(path.translated(0, 1.5));
  }
  p.setBrush(look == Look::Pressed ? VerticalGradient(r, c.bottom, c.top) : VerticalGradient(r, c.top, c.bottom));
  p.setPen(QPen(c.border, 1.0));
  p.drawPath(path);
  // A highlight along the top edge makes the key look raised; pressed keys get an inner shade.
  p.setClipPath(path);
  if (look == Look::Pressed) {
    p.setPen(QPen(QColor(0, 0, 0, 70), 3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path.translated(0, 1.2));
  } else {
    p.setPen(QPen(QColor(255, 255, 255, 90), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path.translated(0, 1.0));
  }
  p.restore();
}

namespace {
QPen GlyphPen(const QColor& c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }
}  // namespace

void DrawHandset(QPainter& p, const QRectF& r, const QColor& c, double rotation) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(r.center());
  p.rotate(rotation);
  const double s = std::min(r.width(), r.height()) / 24.0;
  p.scale(s, s);
  // The grip: a thick arc; the ear and mouth pieces: rounded pads at its ends.
  QPainterPath grip;
  grip.moveTo(-8, -7);
  grip.cubicTo(-12, 2, -4, 10, 7, 9);
  p.setPen(QPen(c, 4.2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawPath(grip);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.save();
  p.translate(-7.5, -8.0);
  p.rotate(-25);
  p.drawRoundedRect(QRectF(-3.6, -2.6, 7.2, 5.4), 2.2, 2.2);
  p.restore();
  p.save();
  p.translate(8.0, 7.6);
  p.rotate(-65);
  p.drawRoundedRect(QRectF(-3.6, -2.6, 7.2, 5.4), 2.2, 2.2);
  p.restore();
  p.restore();
}

void DrawMenuGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(GlyphPen(c, 2.0));
  const QPointF m = r.center();
  for (int i = -1; i <= 1; ++i) p.drawLine(QPointF(m.x() - 6, m.y() + i * 5), QPointF(m.x() + 6, m.y() + i * 5));
  p.restore();
}

void DrawMinimizeGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(GlyphPen(c, 2.2));
  const QPointF m = r.center();
  p.drawLine(QPointF(m.x() - 6, m.y() + 3), QPointF(m.x() + 6, m.y() + 3));
  p.restore();
}

void DrawCloseGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(GlyphPen(c, 2.2));
  const QPointF m = r.center();
  p.drawLine(m + QPointF(-5, -5), m + QPointF(5, 5));
  p.drawLine(m + QPointF(5, -5), m + QPointF(-5, 5));
  p.restore();
}

void DrawClockGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF m = r.center();
  const double rad = std::min(r.width(), r.height()) / 2 - 1.5;
  p.setPen(GlyphPen(c, 1.8));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(m, rad, rad);
  p.drawLine(m, m + QPointF(0, -rad * 0.6));
  p.drawLine(m, m + QPointF(rad * 0.45, rad * 0.2));
  p.restore();
}

void DrawGlobeGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF m = r.center();
  const double rad = std::min(r.width(), r.height()) / 2 - 1.5;
  p.setPen(GlyphPen(c, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(m, rad, rad);
  p.drawEllipse(m, rad * 0.45, rad);
  p.drawLine(m + QPointF(-rad, 0), m + QPointF(rad, 0));
  p.drawLine(m + QPointF(-rad * 0.85, -rad * 0.5), m + QPointF(rad * 0.85, -rad * 0.5));
  p.drawLine(m + QPointF(-rad * 0.85, rad * 0.5), m + QPointF(rad * 0.85, rad * 0.5));
  p.restore();
}

void DrawRecordGlyph(QPainter& p, const QRectF& r, const QColor& ring, const QColor& dot) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF m = r.center();
  const double rad = std::min(r.width(), r.height()) / 2 - 1.5;
  p.setPen(GlyphPen(ring, 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(m, rad, rad);
  p.setPen(Qt::NoPen);
  p.setBrush(dot);
  p.drawEllipse(m, rad * 0.55, rad * 0.55);
  p.restore();
}

void DrawPersonGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF m = r.center();
  const double s = std::min(r.width(), r.height()) / 16.0;
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(m + QPointF(0, -3.5 * s), 3.2 * s, 3.2 * s);
  QPainterPath body;
  body.moveTo(m + QPointF(-6 * s, 7 * s));
  body.cubicTo(m + QPointF(-6 * s, 0.5 * s), m + QPointF(6 * s, 0.5 * s), m + QPointF(6 * s, 7 * s));
  body.closeSubpath();
  p.drawPath(body);
  p.restore();
}

void DrawTrashGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF m = r.center();
  const double s = std::min(r.width(), r.height()) / 16.0;
  p.setPen(GlyphPen(c, 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawLine(m + QPointF(-6 * s, -4.5 * s), m + QPointF(6 * s, -4.5 * s));
  p.drawLine(m + QPointF(-2 * s, -6.5 * s), m + QPointF(2 * s, -6.5 * s));
  QPainterPath can;
  can.moveTo(m + QPointF(-4.5 * s, -4.5 * s));
  can.lineTo(m + QPointF(-3.5 * s, 7 * s));
  can.lineTo(m + QPointF(3.5 * s, 7 * s));
  can.lineTo(m + QPointF(4.5 * s, -4.5 * s));
  p.drawPath(can);
  p.drawLine(m + QPointF(-1.2 * s, -2 * s), m + QPointF(-1.2 * s, 4.5 * s));
  p.drawLine(m + QPointF(1.2 * s, -2 * s), m + QPointF(1.2 * s, 4.5 * s));
  p.restore();
}

void DrawSpeakerGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF m = r.center();
  const double s = std::min(r.width(), r.height()) / 16.0;
  QPainterPath body;
  body.moveTo(m + QPointF(-6 * s, -2.5 * s));
  body.lineTo(m + QPointF(-3 * s, -2.5 * s));
  body.lineTo(m + QPointF(1 * s, -6 * s));
  body.lineTo(m + QPointF(1 * s, 6 * s));
  body.lineTo(m + QPointF(-3 * s, 2.5 * s));
  body.lineTo(m + QPointF(-6 * s, 2.5 * s));
  body.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPath(body);
  p.setPen(GlyphPen(c, 1.4));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(m.x() - 2 * s, m.y() - 4 * s, 8 * s, 8 * s), -50 * 16, 100 * 16);
  p.restore();
}

void DrawMicGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF m = r.center();
  const double s = std::min(r.width(), r.height()) / 16.0;
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(m.x() - 2.5 * s, m.y() - 7 * s, 5 * s, 9 * s), 2.5 * s, 2.5 * s);
  p.setPen(GlyphPen(c, 1.4));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(m.x() - 5 * s, m.y() - 5 * s, 10 * s, 9 * s), 180 * 16, 180 * 16);
  p.drawLine(m + QPointF(0, 4 * s), m + QPointF(0, 7 * s));
  p.restore();
}

void DrawPlusGlyph(QPainter& p, const QRectF& r, const QColor& c, double w) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(GlyphPen(c, w));
  const QPointF m = r.center();
  const double h = std::min(r.width(), r.height()) * 0.28;
  p.drawLine(m + QPointF(-h, 0), m + QPointF(h, 0));
  p.drawLine(m + QPointF(0, -h), m + QPointF(0, h));
  p.restore();
}

void DrawMinusGlyph(QPainter& p, const QRectF& r, const QColor& c, double w) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(GlyphPen(c, w));
  const QPointF m = r.center();
  const double h = std::min(r.width(), r.height()) * 0.28;
  p.drawLine(m + QPointF(-h, 0), m + QPointF(h, 0));
  p.restore();
}

void DrawArrowGlyph(QPainter& p, const QRectF& r, const QColor& c, bool incoming) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(GlyphPen(c, std::max(1.2, r.width() / 8)));
  const double x0 = r.left() + r.width() * 0.2, x1 = r.right() - r.width() * 0.2;
  const double y0 = r.top() + r.height() * 0.2, y1 = r.bottom() - r.height() * 0.2;
  // Incoming: an arrow pointing down-left; outgoing: up-right.
  QPointF tail = incoming ? QPointF(x1, y0) : QPointF(x0, y1);
  QPointF head = incoming ? QPointF(x0, y1) : QPointF(x1, y0);
  p.drawLine(tail, head);
  const double a = r.width() * 0.38;
  if (incoming) {
    p.drawLine(head, head + QPointF(a, 0));
    p.drawLine(head, head + QPointF(0, -a));
  } else {
    p.drawLine(head, head + QPointF(-a, 0));
    p.drawLine(head, head + QPointF(0, a));
  }
  p.restore();
}

void DrawComputerGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double s = r.width() / 16.0;
  p.setPen(QPen(c, 1.2 * s));
  p.setBrush(QColor(170, 215, 250));
  p.drawRoundedRect(QRectF(r.left() + 1.5 * s, r.top() + 2 * s, 13 * s, 9 * s), 1 * s, 1 * s);
  p.setBrush(c);
  p.drawRect(QRectF(r.left() + 6.5 * s, r.top() + 11 * s, 3 * s, 2 * s));
  p.drawRect(QRectF(r.left() + 4 * s, r.top() + 13 * s, 8 * s, 1 * s));
  p.restore();
}

void DrawHouseGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double s = r.width() / 16.0;
  QPainterPath roof;
  roof.moveTo(r.left() + 1 * s, r.top() + 8 * s);
  roof.lineTo(r.left() + 8 * s, r.top() + 1.5 * s);
  roof.lineTo(r.left() + 15 * s, r.top() + 8 * s);
  p.setPen(QPen(QColor(180, 50, 40), 1.6 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(roof);
  p.setPen(QPen(c, 1.1 * s));
  p.setBrush(QColor(245, 225, 180));
  p.drawRect(QRectF(r.left() + 3.5 * s, r.top() + 7.5 * s, 9 * s, 7 * s));
  p.setBrush(QColor(120, 80, 50));
  p.drawRect(QRectF(r.left() + 7 * s, r.top() + 10.5 * s, 2.5 * s, 4 * s));
  p.restore();
}

void DrawMobileGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double s = r.width() / 16.0;
  p.setPen(QPen(c, 1.1 * s));
  p.setBrush(QColor(60, 66, 80));
  p.drawRoundedRect(QRectF(r.left() + 4.5 * s, r.top() + 1 * s, 7 * s, 14 * s), 1.5 * s, 1.5 * s);
  p.setBrush(QColor(150, 220, 200));
  p.setPen(Qt::NoPen);
  p.drawRect(QRectF(r.left() + 5.7 * s, r.top() + 3 * s, 4.6 * s, 8 * s));
  p.setBrush(QColor(220, 220, 220));
  p.drawEllipse(QPointF(r.left() + 8 * s, r.top() + 13 * s), 0.8 * s, 0.8 * s);
  p.restore();
}

void DrawOfficeGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double s = r.width() / 16.0;
  p.setPen(QPen(c, 1.1 * s));
  p.setBrush(QColor(150, 160, 180));
  p.drawRect(QRectF(r.left() + 3 * s, r.top() + 1.5 * s, 10 * s, 13.5 * s));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(230, 240, 255));
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 3; ++col)
      p.drawRect(QRectF(r.left() + (4.5 + col * 3) * s, r.top() + (3 + row * 2.8) * s, 1.7 * s, 1.7 * s));
  p.restore();
}

void DrawEnvelopeGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double s = r.width() / 12.0;
  p.setPen(QPen(c, 1.0 * s));
  p.setBrush(QColor(255, 250, 225));
  const QRectF e(r.left() + 0.5 * s, r.top() + 2.5 * s, 11 * s, 7.5 * s);
  p.drawRect(e);
  p.drawLine(e.topLeft(), QPointF(e.center().x(), e.center().y() + 0.5 * s));
  p.drawLine(e.topRight(), QPointF(e.center().x(), e.center().y() + 0.5 * s));
  p.restore();
}

}  // namespace skingen
