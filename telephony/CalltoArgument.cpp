#include "telephony/CalltoArgument.h"

#include <QByteArray>

namespace telephony {
namespace {

enum class Scheme { None, Callto, Tel, H323 };

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// TEXT with every %XX (two hex digits) replaced by its byte, read as UTF-8. A "%" that does not
// start such a sequence stays as it is.
QString PercentDecoded(QStringView text) {
  const QByteArray in = text.toUtf8();
  QByteArray out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      const int high = HexValue(in[i + 1]);
      const int low = HexValue(in[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += in[i];
  }
  return QString::fromUtf8(out);
}

Scheme TakeScheme(QStringView& rest) {
  static const struct {
    const char16_t* prefix;
    Scheme scheme;
  } kSchemes[] = {{u"callto:", Scheme::Callto}, {u"tel:", Scheme::Tel}, {u"h323:", Scheme::H323}};
  for (const auto& s : kSchemes) {
    const QStringView prefix(s.prefix);
    if (rest.startsWith(prefix, Qt::CaseInsensitive)) {
      rest = rest.mid(prefix.size());
      return s.scheme;
    }
  }
  return Scheme::None;
}

QStringView Trimmed(QStringView text, QChar c) {
  while (text.startsWith(c)) text = text.mid(1);
  while (text.endsWith(c)) text.chop(1);
  return text;
}

// At most kMaxCalltoLength bytes of TEXT's UTF-8, cut before a character that does not fit.
std::string WholeCharacters(const QString& text) {
  std::string out;
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QByteArray bytes = text.mid(i, n).toUtf8();
    if (static_cast<int>(out.size() + bytes.size()) > kMaxCalltoLength) break;
    out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    i += n;
  }
  return out;
}

}  // namespace

std::string ParseCalltoArgument(const QString& text) {
  QStringView rest = QStringView(text).trimmed();
  const Scheme scheme = TakeScheme(rest);
  rest = Trimmed(rest, u'/');
  QString number;
  switch (scheme) {
    case Scheme::None:
      number = rest.toString();  // a bare number, not a link: nothing is decoded
      break;
    case Scheme::Callto:
      number = Trimmed(PercentDecoded(rest), u'/').toString();
      break;
    case Scheme::Tel: {
      // tel:+7-495-555-1234;ext=12 — the parameters follow the first ";".
      const QStringView global = rest.left(rest.indexOf(u';') < 0 ? rest.size() : rest.indexOf(u';'));
      for (const QChar c : PercentDecoded(global))
        if (c != u'-' && c != u'.' && c != u'(' && c != u')') number += c;
      break;
    }
    case Scheme::H323: {
      // h323:alias@host;parameters — the alias before "@" is the number; the host is where an
      // endpoint without a gatekeeper would call, and this program calls through its gatekeeper.
      QStringView alias = rest.left(rest.indexOf(u';') < 0 ? rest.size() : rest.indexOf(u';'));
      if (const qsizetype at = alias.indexOf(u'@'); at >= 0) alias = alias.left(at);
      number = PercentDecoded(alias);
      break;
    }
  }
  return WholeCharacters(number);
}

}  // namespace telephony
