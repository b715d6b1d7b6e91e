// SkinValues: the value forms of the skin file (rectangle, colour, point, control line).
//
// Integers are decimal and separated by commas; blanks may precede each number but not a
// comma; numbers after the expected count are ignored. A value with fewer numbers than its
// form needs gives that form's empty default. Numbers are bounded to +-1000000 so that
// coordinates can never overflow.
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>

#include <optional>
#include <string_view>
#include <vector>

namespace ui {

/// Reads up to MAXCOUNT integers in the comma form described above.
std::vector<int> ParseIntegers(std::string_view text, std::size_t maxCount);
/// "x,y,w,h" -> the rectangle left x, top y, right x + w, bottom y + h; empty on a missing value.
QRect ParseRectangle(std::string_view text);
/// "R,G,B", each modulo 256; black on a missing value.
QColor ParseColour(std::string_view text);
/// "x,y"; (0,0) on a missing value.
QPoint ParsePoint(std::string_view text);

/// One control line: w,h,x,y,sx,sy.
struct ControlLine {
  int w = 0, h = 0, x = 0, y = 0, sx = 0, sy = 0;
};
/// "w,h,x,y,sx,sy"; nothing when fewer than six numbers are given.
std::optional<ControlLine> ParseControlLine(std::string_view text);

}  // namespace ui
