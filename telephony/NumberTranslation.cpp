#include "telephony/NumberTranslation.h"

namespace telephony {

QString TranslateDialledNumber(const QString& text, const core::Settings& settings) {
  QString d;
  for (const QChar c : text)
    if (c >= u'0' && c <= u'9') d += c;
  if (!settings.translateNumber || text.startsWith(u'+')) return d;
  if (d.startsWith(settings.interAccess)) return d.mid(settings.interAccess.size());
  if (d.startsWith(settings.areaAccess))
    return settings.countryCode + d.mid(settings.areaAccess.size());
  if (d.size() <= 7) return settings.countryCode + settings.townCode + d;
  return d;
}

}  // namespace telephony
