#include "ui/TextDrawing.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace ui {

int DrawWrappedText(QPainter& painter, const QRect& rect, const QString& text) {
  if (text.isEmpty() || rect.width() <= 0 || rect.height() <= 0) return 0;
  const QFontMetrics fm(painter.font());
  QTextLayout layout(text, painter.font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  struct Line {
    int start, length;
  };
  std::vector<Line> lines;
  const int lineHeight = fm.lineSpacing();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(rect.width());
    lines.push_back({line.textStart(), line.textLength()});
  }
  layout.endLayout();
  const int fit = std::max(1, rect.height() / std::max(1, lineHeight));
  painter.save();
  painter.setClipRect(rect, Qt::IntersectClip);
  int drawn = 0;
  for (std::size_t i = 0; i < lines.size() && drawn < fit; ++i, ++drawn) {
    const QRect lineRect(rect.x(), rect.y() + drawn * lineHeight, rect.width(), lineHeight);
    QString part;
    if (drawn == fit - 1 && i + 1 < lines.size()) {
      part = fm.elidedText(text.mid(lines[i].start).simplified(), Qt::ElideRight, rect.width());
    } else {
      part = text.mid(lines[i].start, lines[i].length);
      while (part.endsWith(QLatin1Char(' ')) || part.endsWith(QLatin1Char('\n'))) part.chop(1);
    }
    painter.drawText(lineRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, part);
  }
  painter.restore();
  return drawn;
}

void DrawElidedLine(QPainter& painter, const QRect& rect, const QString& text) {
  if (text.isEmpty() || rect.width() <= 0 || rect.height() <= 0) return;
  const QFontMetrics fm(painter.font());
  painter.save();
  painter.setClipRect(rect, Qt::IntersectClip);
  painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   fm.elidedText(text, Qt::ElideRight, rect.width()));
  painter.restore();
}

}  // namespace ui
