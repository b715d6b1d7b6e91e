#include "core/MessageFormat.h"

namespace core {

QString FormatMessage(const QString& templateText, const QStringList& args) {
  QString out;
  qsizetype next = 0;
  const qsizetype n = templateText.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = templateText[i];
    if (c != u'%') {
      out += c;
      continue;
    }
    if (i + 1 < n && templateText[i + 1] == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    // Flags, width, precision and length modifiers, then the conversion.
    qsizetype j = i + 1;
    while (j < n && QStringView(u"-+ #0123456789.lhL").contains(templateText[j])) ++j;
    if (j < n && QStringView(u"sSdiuc").contains(templateText[j])) {
      out += next < args.size() ? args[next] : QString();
      ++next;
      i = j;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace core
