#include "audio/KeyTones.h"

#include "platform/Trace.h"

namespace audio {

const std::array<DtmfFrequencies, kDtmfToneCount> kDtmfTable = {{
    {941, 1335},  // 0
    {697, 1209},  // 1
    {697, 1335},  // 2
    {697, 1477},  // 3
    {770, 1209},  // 4
    {770, 1335},  // 5
    {770, 1477},  // 6
    {852, 1209},  // 7
    {852, 1335},  // 8
    {852, 1477},  // 9
    {697, 1633},  // A
    {770, 1633},  // B
    {852, 1633},  // C
    {941, 1633},  // D
    {941, 1209},  // *
    {941, 1477},  // #
}};

int ToneIndexForKey(char key) {
  if (key >= '0' && key <= '9') return key - '0';
  if (key >= 'A' && key <= 'D') return 10 + (key - 'A');
  if (key == '*') return 14;
  if (key == '#') return 15;
  return -1;
}

bool MakeKeyTone(int index, Sample* buffer) {
  if (index < 0 || index >= kDtmfToneCount || buffer == nullptr) return false;
  Sample* column = AllocSamples(kKeyToneSamples);
  if (column == nullptr) return false;
  // Relative frequencies are single-precision products, as the table is.
  const float rowF = kDtmfTable[index].row * 0.000125f;
  const float columnF = kDtmfTable[index].column * 0.000125f;
  double phase = 0;
  GenerateTone(buffer, kKeyToneSamples, kKeyToneMagnitude, rowF, phase);
  phase = 0;
  GenerateTone(column, kKeyToneSamples, kKeyToneMagnitude, columnF, phase);
  AddScaled(column, buffer, kKeyToneSamples, 1);
  FreeSamples(column);
  return true;
}

KeyTones::KeyTones() {
  for (int i = 0; i < kDtmfToneCount; ++i) {
    tones_[i] = AllocSamples(kKeyToneSamples);
    if (tones_[i] == nullptr) continue;
    // An unbuilt tone plays as silence.
    ZeroSamples(tones_[i], kKeyToneSamples);
    if (!MakeKeyTone(i, tones_[i])) QTRACE(2, "AUDIO", "key tone " << i << " not built");
  }
}

KeyTones::~KeyTones() {
  for (Sample* tone : tones_) FreeSamples(tone);
}

const Sample* KeyTones::Tone(int index) const {
  if (index < 0 || index >= kDtmfToneCount) return nullptr;
  return tones_[index];
}

}  // namespace audio
