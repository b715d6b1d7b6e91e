// Volume: the speaker volume scale, the balance-keeping volume rule, the microphone gain table
// and the slider conversions shared by the main window, the handset keys and the sound system.
#pragma once

#include <array>
#include <cstdint>

namespace audio {

/// Range of the speaker slider (percent).
constexpr int kSpeakerSliderMax = 100;
/// Range of the microphone slider (RecordVolume).
constexpr int kMicSliderMax = 12;
/// The RecordVolume that applies no gain.
constexpr int kDefaultRecordVolume = 6;
/// Step of the Plus and Minus controls on the speaker slider.
constexpr int kSpeakerStep = 10;

/// Windows-style MulDiv: a * b / c rounded to nearest (halves away from zero); -1 when c is 0
/// or the result does not fit in an int.
int MulDiv(int a, int b, int c);

/// The 16-bit device volume for PERCENT (0-100): percent * 65536 / 100, at most 65535.
std::uint16_t PercentToVolume(int percent);
/// The percentage a 16-bit device volume reads as: w * 100 / 65536, rounded down.
int VolumeToPercent(std::uint32_t w);

/// Left and right device volume.
struct ChannelVolumes {
  std::uint16_t left;
  std::uint16_t right;
  bool operator==(const ChannelVolumes&) const = default;
};

/// The new left and right volume for volume V on a device now at LEFT and RIGHT: equal channels
/// both become V, a silent channel stays silent, otherwise the balance is kept and the mean is
/// about V (each channel at most 65535).
ChannelVolumes BalancedVolume(std::uint16_t left, std::uint16_t right, std::uint16_t v);

/// A microphone gain: factor * 2^-shift, applied only when shift is not 0.
struct MicGain {
  int factor;
  int shift;
  bool operator==(const MicGain&) const = default;
};

/// micGainTable, indexed by RecordVolume - 6 + 6 (RecordVolume 0 .. 12).
extern const std::array<MicGain, kMicSliderMax + 1> micGainTable;

/// The table entry for RECORDVOLUME, which is first bounded to 0 .. 12.
MicGain MicGainFor(int recordVolume);
/// RecordVolume bounded to 0 .. 12 (stored values outside have no table entry).
int BoundRecordVolume(int recordVolume);

/// The gain index of RECORDVOLUME: RecordVolume - 6 after bounding, -6 .. 6.
int MicGainIndex(int recordVolume);

/// Applies GAIN to a sent microphone frame of SAMPLES samples (nothing when its shift is 0).
void ApplyMicGain(const MicGain& gain, std::int16_t* frame, int samples);

/// PageDown: one step softer (shift + 1).
void MicGainPageDown(MicGain& gain);
/// PageUp: one step louder (shift - 1).
void MicGainPageUp(MicGain& gain);

/// The volume percent of a speaker slider at POSITION (vertical sliders are inverted).
int SpeakerPercentFromSlider(int position, bool vertical);
/// The speaker slider position that shows PERCENT.
int SpeakerSliderFromPercent(int percent, bool vertical);
/// RecordVolume of a microphone slider at POSITION (vertical sliders are inverted).
int RecordVolumeFromSlider(int position, bool vertical);
/// The microphone slider position that shows RECORDVOLUME.
int MicSliderFromRecordVolume(int recordVolume, bool vertical);
/// The speaker slider position after Plus (LOUDER) or Minus, kept within 0 .. 100.
int StepSpeakerSlider(int position, bool vertical, bool louder);

}  // namespace audio
