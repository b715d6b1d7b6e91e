// SleepInhibitor: refuses the system's suspend and stand-by while the program runs, through a
// logind "sleep" block inhibitor. Where logind is not reachable nothing happens.
#pragma once

#include <QString>

namespace platform {

class SleepInhibitor {
 public:
  SleepInhibitor() = default;
  ~SleepInhibitor();
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  /// Asks logind for a block inhibitor of "sleep" on behalf of WHO; false when not available.
  bool Acquire(const QString& who, const QString& why);
  /// Lets the system sleep again.
  void Release();
  /// True while the inhibitor is held.
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
