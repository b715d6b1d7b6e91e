// TimeZones: the 33 time zones a contact can be given, in ascending order of their offset.
#pragma once

#include <array>

namespace contacts {

struct TimeZoneEntry {
  const char* text;  // "GMT+05:45"
  int minutes;       // offset from GMT
};

inline constexpr std::array<TimeZoneEntry, 33> kTimeZones = {{
    {"GMT-12:00", -720}, {"GMT-11:00", -660}, {"GMT-10:00", -600}, {"GMT-09:00", -540},
    {"GMT-08:00", -480}, {"GMT-07:00", -420}, {"GMT-06:00", -360}, {"GMT-05:00", -300},
    {"GMT-04:00", -240}, {"GMT-03:30", -210}, {"GMT-03:00", -180}, {"GMT-02:00", -120},
    {"GMT-01:00", -60},  {"GMT", 0},          {"GMT+01:00", 60},   {"GMT+02:00", 120},
    {"GMT+03:00", 180},  {"GMT+03:30", 210},  {"GMT+04:00", 240},  {"GMT+04:30", 270},
    {"GMT+05:00", 300},  {"GMT+05:30", 330},  {"GMT+05:45", 345},  {"GMT+06:00", 360},
    {"GMT+06:30", 390},  {"GMT+07:00", 420},  {"GMT+08:00", 480},  {"GMT+09:00", 540},
    {"GMT+09:30", 570},  {"GMT+10:00", 600},  {"GMT+11:00", 660},  {"GMT+12:00", 720},
    {"GMT+13:00", 780},
}};

/// The index of the time zone of MINUTES (binary search), or -1 when none has that offset.
int FindTimeZone(int minutes);

}  // namespace contacts
