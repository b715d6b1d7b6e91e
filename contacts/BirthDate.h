// BirthDate: a contact's birth date as stored, a 64-bit count of 100-nanosecond intervals
// since 1601-01-01 00:00, taken as a plain date and time without any time zone.
#pragma once

#include <QDateTime>

#include <cstdint>

namespace contacts {

/// TICKS as a date and time (time spec UTC, standing for the plain wall-clock value); an
/// invalid QDateTime for a negative count.
QDateTime BirthDateToDateTime(std::int64_t ticks);
/// The count of 100-nanosecond intervals since 1601-01-01 of the wall-clock value of DATE_TIME.
std::int64_t DateTimeToBirthDate(const QDateTime& dateTime);

}  // namespace contacts
