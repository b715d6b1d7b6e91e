#include "contacts/CallFormat.h"

#include <QStringList>

#include "contacts/ContactDirectory.h"
#include "contacts/Texts.h"

namespace contacts {

namespace {

QString FormatLocal(std::time_t t, const char* format) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return QString::fromLatin1(buffer, static_cast<qsizetype>(n));
}

}  // namespace

QString FormatCallTime(const store::CallRecord& record, std::time_t now) {
  const QString call = FormatLocal(static_cast<std::time_t>(record.Time()), "%d-%m-%y %H:%M:%S");
  const QString today = FormatLocal(now, "%d-%m-%y %H:%M:%S");
  if (call.left(8) == today.left(8)) return call.mid(9);
  return call.left(8);
}

QString FormatCallDateTime(const store::CallRecord& record) {
  return FormatLocal(static_cast<std::time_t>(record.Time()), "%m-%d-%Y %H:%M:%S").left(22);
}

QString FormatDuration(int d) {
  if (d < 0) d = 0;
  if (d >= 3600)
    return QString::asprintf("%d:%02d:%02d", d / 3600, (d / 60) % 60, d % 60);
  return QString::asprintf("%d:%02d", (d / 60) % 60, d % 60);
}

QString PartyNumber(const QString& remoteParty) {
  const qsizetype open = remoteParty.indexOf(u'(');
  if (open >= 0) {
    const qsizetype close = remoteParty.indexOf(u')', open + 1);
    if (close >= 0) return remoteParty.mid(open + 1, close - open - 1);
  }
  const qsizetype blank = remoteParty.indexOf(u' ');
  return blank >= 0 ? remoteParty.left(blank) : remoteParty;
}

bool IsDottedIPv4(const QString& text) {
  if (text.isEmpty() || text.size() > 15) return false;
  int dots = 0;
  for (QChar c : text) {
    if (c == u'.') ++dots;
    else if (c < u'0' || c > u'9') return false;
  }
  if (dots != 3) return false;
  const QStringList parts = text.split(u'.');
  for (const QString& part : parts) {
    if (part.isEmpty()) return false;
    if (part.toLongLong() >= 256) return false;
  }
  return true;
}

QString PartyNumberOrFromPhone(const QString& remoteParty) {
  const QString number = PartyNumber(remoteParty);
  if (IsDottedIPv4(number)) return Text(msg::MSG_FROM_PHONE);
  return number;
}

QString FormatPartyText(const QString& remoteParty, bool withNote,
                        const ContactDirectory* addressBook) {
  const QString number = PartyNumber(remoteParty);
  if (IsDottedIPv4(number)) return Text(msg::MSG_FROM_PHONE);
  return addressBook ? addressBook->PresentNumber(number, withNote) : number;
}

int EndReasonTextId(int endReason) {
  if (endReason >= 0 && endReason <= 24) return msg::MSG_ENDED_BY_LOCAL_USER + endReason;
  if (endReason == 25) return msg::MSG_ENDED_BY_GK_UNREACHABLE;  // the admission went unanswered
  return msg::MSG_ENDED_BY_UNKNOWN_REASON;
}

QString FormatCallStatus(const store::CallRecord& record) {
  return Text(record.Incoming() ? msg::MSG_INCOMING : msg::MSG_OUTGOING) +
         QStringLiteral(", ") + Text(record.Failed() ? msg::MSG_FAILED : msg::MSG_SUCCESS);
}

QString MessageFilePath(const QString& recordingsDirectory, const QString& file) {
  if (file.isEmpty() || file.contains(u'/') || file == u"." || file == u"..") return {};
  return recordingsDirectory + QLatin1Char('/') + file;
}

}  // namespace contacts
