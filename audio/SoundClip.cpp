#include "audio/SoundClip.h"

#include <algorithm>
#include <cstring>

#include "platform/Trace.h"

namespace audio {

SoundClip::SoundClip(int index) : index_(index) {}

SoundClip::~SoundClip() { FreeSamples(samples_); }

void SoundClip::SetSamples(const Sample* samples, int count) {
  FreeSamples(samples_);
  samples_ = nullptr;
  length_ = 0;
  position_ = 0;
  if (samples == nullptr || count <= 0) return;
  samples_ = AllocSamples(count);
  if (samples_ == nullptr) return;
  std::memcpy(samples_, samples, static_cast<std::size_t>(count) * sizeof(Sample));
  length_ = count;
}

bool SoundClip::Fill(Sample* buffer, int count, bool loop) {
  if (samples_ == nullptr || length_ <= 0) return true;
  if (buffer == nullptr) return false;
  int position = position_;
  if (position < 0 || position >= length_) position = 0;
  while (count > 0) {
    int n = std::min(count, length_ - position);
    std::memcpy(buffer, samples_ + position, static_cast<std::size_t>(n) * sizeof(Sample));
    buffer += n;
    count -= n;
    position += n;
    if (position == length_) {
      position = 0;
      if (!loop) {
        position_ = position;
        return true;
      }
      if (index_ == kRingBackIndex && ringCounter_) ringCounter_();
    }
  }
  position_ = position;
  return false;
}

bool MakeRingBackClip(SoundClip& clip) {
  // Durations in samples: single-precision products, truncated.
  const int tone = static_cast<int>(kRingBackOnSeconds * 8000.0f);
  const int silence = static_cast<int>(kRingBackOffSeconds * 8000.0f);
  const int lead = std::min(silence, 8000);
  const int length = lead + tone + (silence - lead);
  Sample* samples = AllocSamples(length);
  if (samples == nullptr) {
    QTRACE(1, "RING", "no memory for the ring-back clip");
    clip.SetSamples(nullptr, 0);
    return false;
  }
  ZeroSamples(samples, length);
  double phase = 0;
  GenerateTone(samples + lead, tone, 30000, kRingBackHz / 8000.0, phase);
  clip.SetSamples(samples, length);
  FreeSamples(samples);
  return clip.Length() == length;
}

}  // namespace audio
