#include <gtest/gtest.h>

#include <vector>

#include "audio/Samples.h"
#include "audio/Volume.h"

namespace {

TEST(Volume, PercentScale) {
  struct Case {
    int percent;
    unsigned volume;
    int readBack;
  } const cases[] = {{100, 65535, 99}, {50, 32768, 50}, {10, 6553, 9}, {0, 0, 0}, {1, 655, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(audio::PercentToVolume(c.percent), c.volume) << c.percent;
    EXPECT_EQ(audio::VolumeToPercent(audio::PercentToVolume(c.percent)), c.readBack) << c.percent;
  }
  EXPECT_EQ(audio::VolumeToPercent((40000u + 20000u) / 2), 45);
}

TEST(Volume, MulDivRoundsToNearest) {
  EXPECT_EQ(audio::MulDiv(65536, 20000, 60000), 21845);
  EXPECT_EQ(audio::MulDiv(21845, 40000, 20000), 43690);
  EXPECT_EQ(audio::MulDiv(1, 1, 2), 1);
  EXPECT_EQ(audio::MulDiv(-1, 1, 2), -1);
  EXPECT_EQ(audio::MulDiv(5, 2, 3), 3);
  EXPECT_EQ(audio::MulDiv(5, 2, 0), -1);
  EXPECT_EQ(audio::MulDiv(2000000000, 2000000000, 1), -1);
}

TEST(Volume, BalanceIsKept) {
  struct Case {
    unsigned left, right, v;
    audio::ChannelVolumes expected;
  } const cases[] = {
      {40000, 20000, 32768, {43690, 21845}},
      {30000, 30000, 6553, {6553, 6553}},
      {0, 50000, 32768, {0, 32768}},
      {50000, 0, 32768, {32768, 0}},
      {0, 0, 65535, {65535, 65535}},
      // A device far out of balance: the loud side is held at full volume.
      {65535, 1, 65535, {65535, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(audio::BalancedVolume(static_cast<std::uint16_t>(c.left),
                                    static_cast<std::uint16_t>(c.right),
                                    static_cast<std::uint16_t>(c.v)),
              c.expected)
        << c.left << "/" << c.right << " to " << c.v;
  }
}

TEST(Volume, MicGainTableAndItsUse) {
  const audio::MicGain expected[] = {{1, 3}, {11, 6}, {1, 2},  {11, 5}, {1, 1},  {11, 4}, {1, 0},
                                     {11, 3}, {1, -1}, {11, 2}, {1, -2}, {11, 1}, {1, -3}};
  for (int rv = 0; rv <= 12; ++rv) EXPECT_EQ(audio::MicGainFor(rv), expected[rv]) << rv;
  EXPECT_EQ(audio::MicGainFor(-4), expected[0]);
  EXPECT_EQ(audio::MicGainFor(99), expected[12]);

  EXPECT_EQ(audio::MicGainIndex(0), -6);
  EXPECT_EQ(audio::MicGainIndex(12), 6);
  EXPECT_EQ(audio::MicGainIndex(7), 1);

  // RecordVolume 7 turns 1000 into 1375 and 30000 into 32767; 6 leaves samples untouched.
  std::vector<audio::Sample> frame = {1000, 30000};
  audio::MicGain gain = audio::MicGainFor(7);
  audio::ApplyMicGain(gain, frame.data(), 2);
  EXPECT_EQ(frame, (std::vector<audio::Sample>{1375, 32767}));
  frame = {1000, -30001};
  audio::ApplyMicGain(audio::MicGainFor(6), frame.data(), 2);
  EXPECT_EQ(frame, (std::vector<audio::Sample>{1000, -30001}));

  // PageUp three times from RecordVolume 7 takes the shift to 0: the gain is no longer applied,
  // so samples pass at gain 1 instead of 11.
  for (int i = 0; i < 3; ++i) audio::MicGainPageUp(gain);
  EXPECT_EQ(gain, (audio::MicGain{11, 0}));
  frame = {1000, 30000};
  audio::ApplyMicGain(gain, frame.data(), 2);
  EXPECT_EQ(frame, (std::vector<audio::Sample>{1000, 30000}));
  audio::MicGainPageDown(gain);
  EXPECT_EQ(gain, (audio::MicGain{11, 1}));
}

TEST(Volume, SliderConversions) {
  EXPECT_EQ(audio::SpeakerPercentFromSlider(30, false), 30);
  EXPECT_EQ(audio::SpeakerPercentFromSlider(30, true), 70);
  EXPECT_EQ(audio::SpeakerSliderFromPercent(99, true), 1);
  EXPECT_EQ(audio::RecordVolumeFromSlider(4, true), 8);
  EXPECT_EQ(audio::MicSliderFromRecordVolume(6, true), 6);
  EXPECT_EQ(audio::MicSliderFromRecordVolume(2, false), 2);
  // Plus on a horizontal slider at 95 goes to 100; Minus on a vertical one at 0 goes to 10.
  EXPECT_EQ(audio::StepSpeakerSlider(95, false, true), 100);
  EXPECT_EQ(audio::StepSpeakerSlider(0, true, false), 10);
  EXPECT_EQ(audio::SpeakerPercentFromSlider(10, true), 90);
  EXPECT_EQ(audio::StepSpeakerSlider(5, false, false), 0);
  EXPECT_EQ(audio::StepSpeakerSlider(50, true, true), 40);
}

}  // namespace
