#include "h323/transport/PortRange.h"

namespace h323 {

void PortRange::Set(uint16_t base, uint16_t max) {
  std::lock_guard<std::mutex> lock(mutex_);
  base_ = base;
  max_ = base == 0 ? 0 : (max < base ? base : max);
  next_ = base_;
}

uint16_t PortRange::Base() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return base_;
}

uint16_t PortRange::Max() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return max_;
}

unsigned PortRange::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return base_ == 0 ? 1u : static_cast<unsigned>(max_ - base_) + 1u;
}

uint16_t PortRange::Next() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (base_ == 0) return 0;
  uint16_t p = next_;
  next_ = next_ >= max_ ? base_ : static_cast<uint16_t>(next_ + 1);
  return p;
}

}  // namespace h323
