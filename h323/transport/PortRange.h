// PortRange: a range of local ports (base..max) handed out in turn; base 0 means "any port".
#pragma once

#include <cstdint>
#include <mutex>

namespace h323 {

class PortRange {
 public:
  PortRange() = default;
  PortRange(uint16_t base, uint16_t max) { Set(base, max); }
  PortRange(const PortRange& o) { Set(o.Base(), o.Max()); }
  PortRange& operator=(const PortRange& o) {
    if (this != &o) Set(o.Base(), o.Max());
    return *this;
  }

  /// Sets the range; a max below base means the single port base; base 0 means any port.
  void Set(uint16_t base, uint16_t max);
  uint16_t Base() const;
  uint16_t Max() const;
  /// Number of ports in the range (1 for "any port").
  unsigned Count() const;
  /// The next port to try (0 for "any port"), moving round the range.
  uint16_t Next();

 private:
  mutable std::mutex mutex_;
  uint16_t base_ = 0;
  uint16_t max_ = 0;
  uint16_t next_ = 0;
};

}  // namespace h323
