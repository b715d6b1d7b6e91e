#include "telephony/CalltoArgument.h"

namespace telephony {

std::string ParseCalltoArgument(const QString& text) {
  QStringView rest(text);
  if (rest.startsWith(QStringLiteral("callto:"))) rest = rest.mid(7);
  while (rest.startsWith(u'/')) rest = rest.mid(1);
  while (rest.endsWith(u'/')) rest.chop(1);
  rest = rest.left(kMaxCalltoLength);
  std::string out;
  out.reserve(static_cast<std::size_t>(rest.size()));
  for (const QChar c : rest) out += static_cast<char>(c.unicode() & 0xFF);
  return out;
}

}  // namespace telephony
