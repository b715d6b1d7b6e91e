#include "contacts/BirthDate.h"

#include <QTimeZone>

namespace contacts {

namespace {

constexpr std::int64_t kTicksPerMs = 10000;
const QDateTime& Epoch1601() {
  static const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
  return epoch;
}

}  // namespace

QDateTime BirthDateToDateTime(std::int64_t ticks) {
  if (ticks < 0) return {};
  return Epoch1601().addMSecs(ticks / kTicksPerMs);
}

std::int64_t DateTimeToBirthDate(const QDateTime& dateTime) {
  if (!dateTime.isValid()) return 0;
  // The wall-clock value counts, whatever time spec the value carries.
  const QDateTime plain(dateTime.date(), dateTime.time(), Qt::UTC);
  return Epoch1601().msecsTo(plain) * kTicksPerMs;
}

}  // namespace contacts
