#include "h323/rtp/FrameAssembler.h"

#include <algorithm>

namespace h323 {

FrameAssembler::FrameAssembler(unsigned frameOctets, unsigned windowFrames)
    : frameOctets_(std::max(1u, frameOctets)),
      window_(std::max(2u, windowFrames)),
      data_(window_ * frameOctets_),
      present_(window_ * frameOctets_),
      slots_(window_) {}

void FrameAssembler::Reset() {
  started_ = false;
  std::fill(present_.begin(), present_.end(), 0);
  std::fill(slots_.begin(), slots_.end(), Slot{});
  head_ = 0;
}

void FrameAssembler::Restart(uint32_t timestamp) {
  for (size_t k = 0; k < window_; ++k) {
    const Slot& s = slots_[k];
    if (started_ && s.filled > 0 && !s.handedOn) ++givenUp_;
  }
  Reset();
  started_ = true;
  base_ = timestamp;
}

void FrameAssembler::Advance() {
  Slot& s = slots_[head_];
  if (s.filled > 0 && !s.handedOn) ++givenUp_;
  s = Slot{};
  std::fill_n(present_.begin() + static_cast<std::ptrdiff_t>(head_ * frameOctets_), frameOctets_, 0);
  head_ = (head_ + 1) % window_;
  base_ += frameOctets_;
}

}  // namespace h323
