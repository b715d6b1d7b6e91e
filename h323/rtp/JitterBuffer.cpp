#include "h323/rtp/JitterBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace h323 {
namespace {

// Frames played while the buffer holds too much before one is dropped (about a second).
constexpr unsigned kSurplusFrames = 50;
// Frames played without an underrun before the underrun floor decays by one frame.
constexpr unsigned kSmoothFrames = 500;

}  // namespace

JitterBuffer::JitterBuffer(unsigned frameSamples, unsigned frameBytes, unsigned minDelayMs, unsigned maxDelayMs,
                           unsigned clockRate)
    : frameSamples_(std::max(1u, frameSamples)),
      frameBytes_(frameBytes),
      minDelayMs_(minDelayMs),
      maxDelayMs_(std::max(minDelayMs, maxDelayMs)),
      clockRate_(std::max(1u, clockRate)),
      frameMs_(std::max(1u, frameSamples_ * 1000 / clockRate_)) {
  // Room for twice the largest delay plus slack, rounded up to a power of two.
  size_t needed = 2 * maxDelayMs_ / frameMs_ + 8;
  size_t n = 8;
  while (n < needed) n <<= 1;
  slots_.resize(n);
  for (auto& s : slots_) s.data.resize(frameBytes_);
  targetMs_ = minDelayMs_;
}

size_t JitterBuffer::IndexOf(uint32_t timestamp) const {
  int64_t frames = static_cast<int32_t>(timestamp - baseTs_) / static_cast<int64_t>(frameSamples_);
  int64_t n = static_cast<int64_t>(slots_.size());
  return static_cast<size_t>(((frames % n) + n) % n);
}

void JitterBuffer::ClearSlots() {
  for (auto& s : slots_) s.used = false;
}

void JitterBuffer::ResyncLocked(uint32_t timestamp, int64_t nowMs) {
  ClearSlots();
  started_ = true;
  playing_ = false;
  baseTs_ = playTs_ = maxTs_ = timestamp;
  bufferingSinceMs_ = nowMs;
  haveTransit_ = false;
  surplusCount_ = 0;
}

int64_t JitterBuffer::BufferedSamplesLocked() const {
  if (!started_) return 0;
  int64_t d = static_cast<int32_t>(maxTs_ - playTs_) + static_cast<int64_t>(frameSamples_);
  return std::max<int64_t>(d, 0);
}

void JitterBuffer::UpdateTargetLocked() {
  double jitterMs = jitter_ * 1000.0 / clockRate_;
  unsigned fromJitter = static_cast<unsigned>(std::lround(3.0 * jitterMs)) + frameMs_;
  targetMs_ = std::clamp(std::max(fromJitter, floorMs_), minDelayMs_, maxDelayMs_);
}

bool JitterBuffer::Put(uint32_t timestamp, const uint8_t* data, size_t size, int64_t arrivalMs) {
  if (data == nullptr || size != frameBytes_) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t window = static_cast<int64_t>(slots_.size() / 2) * frameSamples_;
  if (!started_) {
    ResyncLocked(timestamp, arrivalMs);
    stats_.resyncs = 0;
  } else {
    int64_t d = static_cast<int32_t>(timestamp - playTs_);
    bool misaligned = static_cast<int32_t>(timestamp - baseTs_) % static_cast<int64_t>(frameSamples_) != 0;
    if (misaligned || d >= window || d < -window) {
      ++stats_.resyncs;
      ResyncLocked(timestamp, arrivalMs);
    } else if (d < 0) {
      if (playing_) {
        ++stats_.late;
        return false;
      }
      playTs_ = timestamp;  // reordered ahead of the first frame while buffering
    }
  }

  // Interarrival jitter, RFC 3550 section 6.4.1.
  int64_t transit = arrivalMs * clockRate_ / 1000 - static_cast<int32_t>(timestamp - baseTs_);
  if (haveTransit_) {
    double dd = std::fabs(static_cast<double>(transit - lastTransit_));
    jitter_ += (dd - jitter_) / 16.0;
  }
  lastTransit_ = transit;
  haveTransit_ = true;

  Slot& slot = slots_[IndexOf(timestamp)];
  if (slot.used && slot.timestamp == timestamp) {
    ++stats_.duplicates;
    return false;
  }
  slot.used = true;
  slot.timestamp = timestamp;
  std::memcpy(slot.data.data(), data, size);
  if (static_cast<int32_t>(timestamp - maxTs_) > 0) maxTs_ = timestamp;
  UpdateTargetLocked();
  return true;
}

JitterBuffer::Result JitterBuffer::Get(uint8_t* data, int64_t nowMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_) return Result::Silence;
  if (!playing_) {
    unsigned held = MsOf(BufferedSamplesLocked());
    if (held < targetMs_ && nowMs - bufferingSinceMs_ < static_cast<int64_t>(targetMs_)) return Result::Silence;
    if (held == 0) return Result::Silence;
    playing_ = true;
    surplusCount_ = 0;
  }

  // Too much held for long: skip one frame to bring the delay down.
  unsigned held = MsOf(BufferedSamplesLocked());
  if (held > targetMs_ + 2 * frameMs_) {
    if (++surplusCount_ >= kSurplusFrames) {
      surplusCount_ = 0;
      slots_[IndexOf(playTs_)].used = false;
      playTs_ += frameSamples_;
      ++stats_.dropped;
    }
  } else {
    surplusCount_ = 0;
  }

  Slot& slot = slots_[IndexOf(playTs_)];
  if (slot.used && slot.timestamp == playTs_) {
    if (data != nullptr) std::memcpy(data, slot.data.data(), frameBytes_);
    slot.used = false;
    playTs_ += frameSamples_;
    ++stats_.frames;
    // Keep the base near the playout point; moving it by whole rounds of the slots keeps
    // every slot where it is.
    const int64_t round = static_cast<int64_t>(slots_.size()) * frameSamples_;
    int64_t ahead = static_cast<int32_t>(playTs_ - baseTs_);
    if (ahead > (int64_t{1} << 30)) baseTs_ += static_cast<uint32_t>(ahead / round * round);
    if (++smoothCount_ >= kSmoothFrames) {
      smoothCount_ = 0;
      if (floorMs_ >= frameMs_) floorMs_ -= frameMs_;
      UpdateTargetLocked();
    }
    return Result::Frame;
  }
  if (static_cast<int32_t>(maxTs_ - playTs_) > 0) {
    // Later frames are here: this one is lost.
    playTs_ += frameSamples_;
    ++stats_.lost;
    return Result::Lost;
  }
  // Ran dry: wait for more, with a larger delay from now on.
  ++stats_.underruns;
  playing_ = false;
  bufferingSinceMs_ = nowMs;
  smoothCount_ = 0;
  floorMs_ = std::min(maxDelayMs_, std::max(floorMs_, targetMs_) + frameMs_);
  UpdateTargetLocked();
  return Result::Silence;
}

void JitterBuffer::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearSlots();
  started_ = playing_ = haveTransit_ = false;
  jitter_ = 0;
  floorMs_ = 0;
  targetMs_ = minDelayMs_;
}

unsigned JitterBuffer::TargetDelayMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return targetMs_;
}

unsigned JitterBuffer::BufferedMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return MsOf(BufferedSamplesLocked());
}

double JitterBuffer::JitterMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jitter_ * 1000.0 / clockRate_;
}

JitterBuffer::Stats JitterBuffer::GetStats() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_;
}

}  // namespace h323
