// KeyTones: the DTMF table and the 16 key tones built from it at start-up.
#pragma once

#include <array>

#include "audio/Samples.h"

namespace audio {

/// Row and column frequency of one DTMF tone, in Hz (single precision, as built).
struct DtmfFrequencies {
  float row;
  float column;
};

/// Number of DTMF tones (keys 0-9, A-D, * and #).
constexpr int kDtmfToneCount = 16;
/// Samples in one key tone: 90 ms at 8000 samples per second.
constexpr int kKeyToneSamples = 720;
/// Bytes in one key tone.
constexpr int kKeyToneBytes = kKeyToneSamples * 2;
/// Peak of every key tone.
constexpr int kKeyToneMagnitude = 30000;

/// The DTMF table by tone index (the middle column is 1335 Hz).
extern const std::array<DtmfFrequencies, kDtmfToneCount> kDtmfTable;

/// The tone index of a key: '0'-'9' give 0-9, 'A'-'D' 10-13, '*' 14, '#' 15; others -1.
int ToneIndexForKey(char key);

/// Builds key tone INDEX into BUFFER (kKeyToneSamples samples). False for an index outside
/// 0 .. 15, a missing buffer, or when the temporary vector cannot be allocated.
bool MakeKeyTone(int index, Sample* buffer);

/// The 16 key tones, built once and never changed (read by the device while they play).
class KeyTones {
 public:
  /// Allocates and builds all 16 tones in order.
  KeyTones();
  ~KeyTones();
  KeyTones(const KeyTones&) = delete;
  KeyTones& operator=(const KeyTones&) = delete;

  /// The samples of tone INDEX (kKeyToneSamples of them), or null when out of range or unbuilt.
  const Sample* Tone(int index) const;

 private:
  std::array<Sample*, kDtmfToneCount> tones_{};
};

}  // namespace audio
