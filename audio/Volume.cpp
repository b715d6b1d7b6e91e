#include "audio/Volume.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "audio/Samples.h"

namespace audio {

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long product = static_cast<long long>(a) * b;
  long long divisor = c;
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  long long result = product >= 0 ? (product + divisor / 2) / divisor
                                  : -((-product + divisor / 2) / divisor);
  if (result > INT_MAX || result < INT_MIN) return -1;
  return static_cast<int>(result);
}

std::uint16_t PercentToVolume(int percent) {
  percent = std::clamp(percent, 0, 100);
  return static_cast<std::uint16_t>(std::min(percent * 65536 / 100, 65535));
}

int VolumeToPercent(std::uint32_t w) { return static_cast<int>(static_cast<std::uint64_t>(w) * 100 / 65536); }

ChannelVolumes BalancedVolume(std::uint16_t left, std::uint16_t right, std::uint16_t v) {
  if (left == right) return {v, v};
  if (left == 0) return {0, v};
  if (right == 0) return {v, 0};
  int newRight = MulDiv(2 * v, right, left + right);
  int newLeft = MulDiv(newRight, left, right);
  // A strongly unbalanced device would otherwise need more than full volume on its loud side.
  auto clamp16 = [](int x) { return static_cast<std::uint16_t>(std::clamp(x, 0, 65535)); };
  return {clamp16(newLeft), clamp16(newRight)};
}

const std::array<MicGain, kMicSliderMax + 1> micGainTable = {{
    {1, 3}, {11, 6}, {1, 2}, {11, 5}, {1, 1}, {11, 4}, {1, 0},
    {11, 3}, {1, -1}, {11, 2}, {1, -2}, {11, 1}, {1, -3},
}};

int BoundRecordVolume(int recordVolume) { return std::clamp(recordVolume, 0, kMicSliderMax); }

MicGain MicGainFor(int recordVolume) { return micGainTable[BoundRecordVolume(recordVolume)]; }

int MicGainIndex(int recordVolume) { return BoundRecordVolume(recordVolume) - kDefaultRecordVolume; }

void ApplyMicGain(const MicGain& gain, std::int16_t* frame, int samples) {
  if (gain.shift != 0) MultiplyScaled(gain.factor, frame, samples, gain.shift);
}

void MicGainPageDown(MicGain& gain) { ++gain.shift; }

void MicGainPageUp(MicGain& gain) { --gain.shift; }

int SpeakerPercentFromSlider(int position, bool vertical) {
  return vertical ? kSpeakerSliderMax - position : position;
}

int SpeakerSliderFromPercent(int percent, bool vertical) {
  return vertical ? kSpeakerSliderMax - percent : percent;
}

int RecordVolumeFromSlider(int position, bool vertical) {
  return vertical ? kMicSliderMax - position : position;
}

int MicSliderFromRecordVolume(int recordVolume, bool vertical) {
  return vertical ? kMicSliderMax - recordVolume : recordVolume;
}

int StepSpeakerSlider(int position, bool vertical, bool louder) {
  int step = (louder != vertical) ? kSpeakerStep : -kSpeakerStep;
  return std::clamp(position + step, 0, kSpeakerSliderMax);
}

}  // namespace audio
