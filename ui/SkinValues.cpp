#include "ui/SkinValues.h"

namespace ui {
namespace {
constexpr long long kBound = 1000000;
}

std::vector<int> ParseIntegers(std::string_view text, std::size_t maxCount) {
  std::vector<int> out;
  std::size_t i = 0;
  while (out.size() < maxCount) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::size_t digits = 0;
    long long v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (v <= kBound) v = v * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0) break;
    if (v > kBound) v = kBound;
    out.push_back(static_cast<int>(negative ? -v : v));
    if (i >= text.size() || text[i] != ',') break;
    ++i;
  }
  return out;
}

QRect ParseRectangle(std::string_view text) {
  const auto v = ParseIntegers(text, 4);
  if (v.size() < 4) return QRect();
  // QRect's right and bottom are inclusive: right = x + w - 1 keeps the exclusive x + w.
  return QRect(v[0], v[1], v[2], v[3]);
}

QColor ParseColour(std::string_view text) {
  const auto v = ParseIntegers(text, 3);
  if (v.size() < 3) return QColor(0, 0, 0);
  return QColor(v[0] & 0xFF, v[1] & 0xFF, v[2] & 0xFF);
}

QPoint ParsePoint(std::string_view text) {
  const auto v = ParseIntegers(text, 2);
  if (v.size() < 2) return QPoint(0, 0);
  return QPoint(v[0], v[1]);
}

std::optional<ControlLine> ParseControlLine(std::string_view text) {
  const auto v = ParseIntegers(text, 6);
  if (v.size() < 6) return std::nullopt;
  return ControlLine{v[0], v[1], v[2], v[3], v[4], v[5]};
}

}  // namespace ui
