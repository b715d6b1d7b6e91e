// FrameAssembler: joins the octets of a sample-based RTP stream (RFC 3551: G.711, G.722, one
// octet per timestamp unit, any whole number of octets in a packet) into codec frames of a
// fixed size, placing every octet by its timestamp. Frames are aligned on the first packet
// of the stream (and again after a jump of the timestamps); a frame is handed on as soon as all
// its octets are there, in whatever order they came; a frame still missing octets when the
// stream has moved a window further on is given up (the jitter buffer then reports it lost).
// The memory is fixed when the assembler is made; Put allocates nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace h323 {

class FrameAssembler {
 public:
  /// Frames of FRAMEOCTETS octets (timestamp units); WINDOWFRAMES frames may be incomplete at
  /// a time.
  explicit FrameAssembler(unsigned frameOctets, unsigned windowFrames = 8);

  /// Takes the SIZE octets of one packet whose first octet has TIMESTAMP; calls
  /// EMIT(timestamp, frame) (FRAMEOCTETS octets at FRAME) for every frame it completes.
  template <typename Emit>
  void Put(uint32_t timestamp, const uint8_t* data, size_t size, Emit&& emit);
  /// Forgets the stream (the next packet starts a new one).
  void Reset();

  unsigned FrameOctets() const { return frameOctets_; }
  /// Frames given up with octets missing.
  uint64_t FramesGivenUp() const { return givenUp_; }

 private:
  struct Slot {
    unsigned filled = 0;   // octets present
    bool handedOn = false;
  };
  // Index of the slot K frames after the oldest.
  size_t SlotAt(size_t k) const { return (head_ + k) % window_; }
  // Gives up the oldest frame (counting it when incomplete) and moves the window one frame on.
  void Advance();
  // Starts the stream afresh with its first frame at TIMESTAMP.
  void Restart(uint32_t timestamp);

  const unsigned frameOctets_;
  const size_t window_;
  std::vector<uint8_t> data_;     // window_ frames of octets
  std::vector<uint8_t> present_;  // one flag per octet
  std::vector<Slot> slots_;
  bool started_ = false;
  uint32_t base_ = 0;  // timestamp of the oldest frame of the window
  size_t head_ = 0;    // its slot
  uint64_t givenUp_ = 0;
};

template <typename Emit>
void FrameAssembler::Put(uint32_t timestamp, const uint8_t* data, size_t size, Emit&& emit) {
  if (data == nullptr || size == 0) return;
  if (!started_) Restart(timestamp);
  const int64_t span = static_cast<int64_t>(window_) * frameOctets_;
  size_t pos = 0;
  while (pos < size) {
    int64_t offset = static_cast<int32_t>(timestamp + static_cast<uint32_t>(pos) - base_);
    if (offset < -4 * span || offset >= 2 * span) {
      // Far outside the window: a new talk spurt or a new stream, aligned on this octet.
      Restart(timestamp + static_cast<uint32_t>(pos));
      offset = 0;
    }
    if (offset < 0) {
      // Octets of frames already handed on or given up: late, or duplicated.
      pos += static_cast<size_t>(std::min<int64_t>(-offset, static_cast<int64_t>(size - pos)));
      continue;
    }
    while (offset >= span) {
      Advance();
      offset -= frameOctets_;
    }
    const size_t k = static_cast<size_t>(offset / frameOctets_);
    const size_t within = static_cast<size_t>(offset % frameOctets_);
    const size_t run = std::min<size_t>(frameOctets_ - within, size - pos);
    const size_t slot = SlotAt(k);
    Slot& s = slots_[slot];
    if (!s.handedOn) {
      uint8_t* frame = &data_[slot * frameOctets_];
      uint8_t* present = &present_[slot * frameOctets_];
      for (size_t i = 0; i < run; ++i) {
        frame[within + i] = data[pos + i];
        if (!present[within + i]) {
          present[within + i] = 1;
          ++s.filled;
        }
      }
      if (s.filled == frameOctets_) {
        s.handedOn = true;
        emit(base_ + static_cast<uint32_t>(k * frameOctets_), static_cast<const uint8_t*>(frame));
      }
    }
    pos += run;
  }
  // The window moves on over the frames handed on at its start.
  while (slots_[head_].handedOn) Advance();
}

}  // namespace h323
