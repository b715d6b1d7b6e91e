// SoundClip: an in-memory clip of 8 kHz samples that a call's sending side copies into its
// frames instead of the microphone (the ring-back tone, the welcome message).
#pragma once

#include <atomic>
#include <functional>

#include "audio/Samples.h"

namespace audio {

class SoundClip {
 public:
  /// Index of the ring-back clip, the only clip that reports its wraps.
  static constexpr int kRingBackIndex = 0;

  /// An empty clip with INDEX.
  explicit SoundClip(int index = 1);
  ~SoundClip();
  SoundClip(const SoundClip&) = delete;
  SoundClip& operator=(const SoundClip&) = delete;

  /// Takes a copy of COUNT samples (none when the memory cannot be had); position 0.
  void SetSamples(const Sample* samples, int count);
  /// Sets the ring counter that a wrap of clip 0 calls (on the filling thread).
  void SetRingCounter(std::function<void()> ringCounter) { ringCounter_ = std::move(ringCounter); }

  /// Copies the next COUNT samples into BUFFER. At the clip's end it starts over; without LOOP
  /// it then returns true (finished) and leaves the rest of the buffer as it is. An empty clip
  /// returns true at once.
  bool Fill(Sample* buffer, int count, bool loop);
  /// Starts the clip over from its first sample.
  void Rewind() { position_ = 0; }

  /// Number of samples (0 when empty).
  int Length() const { return length_; }
  /// Index of the next sample to hand out.
  int Position() const { return position_; }
  /// The samples, or null.
  const Sample* Samples() const { return samples_; }
  /// The clip's index.
  int Index() const { return index_; }

 private:
  int length_ = 0;
  std::atomic<int> position_{0};
  Sample* samples_ = nullptr;
  int index_;
  std::function<void()> ringCounter_;
};

/// Ring-back tone: 425 Hz at magnitude 30000, 1 s on and 4 s off, starting with 1 s of silence.
constexpr double kRingBackHz = 425.0;
constexpr float kRingBackOnSeconds = 1.0f;
constexpr float kRingBackOffSeconds = 4.0f;

/// Fills CLIP with the ring-back tone (40000 samples: 1 s silence, 1 s tone, 3 s silence).
/// False when its memory cannot be had (the clip stays empty).
bool MakeRingBackClip(SoundClip& clip);

}  // namespace audio
