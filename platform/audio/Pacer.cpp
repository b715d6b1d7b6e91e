#include "platform/audio/Pacer.h"

namespace qaudio {

Pacer::Pacer(unsigned rate, std::uint64_t bufferFrames)
    : rate_(rate == 0 ? 1 : rate), bufferFrames_(bufferFrames) {}

Pacer::Clock::time_point Pacer::TimeOf(std::uint64_t frames) const {
  auto us = static_cast<std::int64_t>(frames * 1000000ull / rate_);
  return anchor_ + std::chrono::microseconds(us);
}

bool Pacer::SleepUntil(Clock::time_point when) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_until(lock, when, [this] { return aborted_; });
  return !aborted_;
}

bool Pacer::BeforeWrite(std::uint64_t frames) {
  auto now = Clock::now();
  // A buffer that has run empty restarts the timeline, as a sound card restarts after an
  // underrun.
  if (!running_ || TimeOf(frames_) < now) {
    running_ = true;
    anchor_ = now;
    frames_ = 0;
  }
  frames_ += frames;
  if (frames_ <= bufferFrames_) return !aborted_;
  return SleepUntil(TimeOf(frames_ - bufferFrames_));
}

bool Pacer::Drain() {
  if (!running_) return !aborted_;
  bool ok = SleepUntil(TimeOf(frames_));
  running_ = false;
  return ok;
}

bool Pacer::AfterRead(std::uint64_t frames) {
  auto now = Clock::now();
  // Starting, or lagging by more than a buffer (the reader was busy): start a new timeline
  // rather than delivering a burst, as a sound card would overrun.
  if (!running_ || now > TimeOf(frames_ + bufferFrames_)) {
    running_ = true;
    anchor_ = now;
    frames_ = 0;
  }
  frames_ += frames;
  return SleepUntil(TimeOf(frames_));
}

void Pacer::Reset() { running_ = false; }

void Pacer::Abort() {
  std::lock_guard<std::mutex> lock(mutex_);
  aborted_ = true;
  wake_.notify_all();
}

}  // namespace qaudio
