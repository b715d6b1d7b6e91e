#include "platform/audio/SoftwareVolume.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace qaudio {
namespace {

std::mutex volumeMutex;
std::map<std::string, VolumeWord>& Volumes() {
  static std::map<std::string, VolumeWord> volumes;
  return volumes;
}

std::int16_t Scale(std::int16_t sample, std::uint32_t gain) {
  // gain is 0 .. 65535 with 65535 meaning unity; round to nearest.
  std::int64_t x = static_cast<std::int64_t>(sample) * gain;
  x = x >= 0 ? (x + 32767) / 65535 : -((-x + 32767) / 65535);
  return static_cast<std::int16_t>(x);
}

}  // namespace

VolumeWord GetSoftwareVolume(const std::string& pcm) {
  std::lock_guard<std::mutex> lock(volumeMutex);
  auto it = Volumes().find(pcm);
  return it == Volumes().end() ? MakeVolumeWord(0xFFFF, 0xFFFF) : it->second;
}

void SetSoftwareVolume(const std::string& pcm, VolumeWord volume) {
  std::lock_guard<std::mutex> lock(volumeMutex);
  Volumes()[pcm] = volume;
}

void ApplySoftwareVolume(std::int16_t* samples, std::size_t frames, unsigned channels,
                         VolumeWord volume) {
  std::uint32_t left = VolumeLeft(volume), right = VolumeRight(volume);
  if (left == 0xFFFF && right == 0xFFFF) return;
  if (channels == 0 || samples == nullptr) return;
  if (channels == 1) {
    std::uint32_t mean = (left + right) / 2;
    for (std::size_t i = 0; i < frames; ++i) samples[i] = Scale(samples[i], mean);
    return;
  }
  for (std::size_t f = 0; f < frames; ++f) {
    std::int16_t* frame = samples + f * channels;
    frame[0] = Scale(frame[0], left);
    frame[1] = Scale(frame[1], right);
    for (unsigned c = 2; c < channels; ++c) frame[c] = Scale(frame[c], (left + right) / 2);
  }
}

}  // namespace qaudio
