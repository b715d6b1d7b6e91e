#include "contacts/TimeZones.h"

#include <algorithm>

namespace contacts {

int FindTimeZone(int minutes) {
  auto it = std::lower_bound(kTimeZones.begin(), kTimeZones.end(), minutes,
                             [](const TimeZoneEntry& e, int m) { return e.minutes < m; });
  if (it == kTimeZones.end() || it->minutes != minutes) return -1;
  return static_cast<int>(it - kTimeZones.begin());
}

}  // namespace contacts
