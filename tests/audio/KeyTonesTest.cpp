#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "audio/KeyTones.h"

namespace {

TEST(KeyTones, ToneOneStartsAsExpected) {
  audio::KeyTones tones;
  const audio::Sample* one = tones.Tone(1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one[0], 30000);
  EXPECT_NEAR(one[1], 21538, 1);
  EXPECT_NEAR(one[2], 2036, 1);
  EXPECT_NEAR(one[3], -15432, 1);
}

TEST(KeyTones, EveryToneStartsAtPeakAndStaysWithinIt) {
  audio::KeyTones tones;
  for (int i = 0; i < audio::kDtmfToneCount; ++i) {
    const audio::Sample* tone = tones.Tone(i);
    ASSERT_NE(tone, nullptr) << i;
    EXPECT_EQ(tone[0], 30000) << i;
    // Relative frequencies as built: single-precision products.
    const double row = 2 * std::numbers::pi * static_cast<double>(audio::kDtmfTable[i].row * 0.000125f);
    const double column =
        2 * std::numbers::pi * static_cast<double>(audio::kDtmfTable[i].column * 0.000125f);
    for (int k = 0; k < audio::kKeyToneSamples; ++k) {
      ASSERT_LE(std::abs(tone[k]), 30000) << i << " " << k;
      // Two truncations and the rounded mean keep it within 1.5 units of the ideal.
      double ideal = 15000 * (std::cos(row * k) + std::cos(column * k));
      ASSERT_NEAR(tone[k], ideal, 1.5) << i << " " << k;
    }
  }
}

TEST(KeyTones, TableKeepsItsColumnsAndKeys) {
  EXPECT_EQ(audio::kDtmfTable[0].row, 941.0f);
  EXPECT_EQ(audio::kDtmfTable[0].column, 1335.0f);
  EXPECT_EQ(audio::kDtmfTable[5].column, 1335.0f);
  EXPECT_EQ(audio::kDtmfTable[14].column, 1209.0f);
  EXPECT_EQ(audio::kDtmfTable[15].column, 1477.0f);
  EXPECT_EQ(audio::kDtmfTable[13].column, 1633.0f);
  EXPECT_EQ(audio::ToneIndexForKey('0'), 0);
  EXPECT_EQ(audio::ToneIndexForKey('9'), 9);
  EXPECT_EQ(audio::ToneIndexForKey('*'), 14);
  EXPECT_EQ(audio::ToneIndexForKey('#'), 15);
  EXPECT_EQ(audio::ToneIndexForKey('D'), 13);
  EXPECT_EQ(audio::ToneIndexForKey('x'), -1);
}

TEST(KeyTones, MakeKeyToneRefusesBadIndexes) {
  audio::Sample buffer[audio::kKeyToneSamples] = {};
  EXPECT_FALSE(audio::MakeKeyTone(-1, buffer));
  EXPECT_FALSE(audio::MakeKeyTone(16, buffer));
  EXPECT_FALSE(audio::MakeKeyTone(3, nullptr));
  EXPECT_EQ(buffer[0], 0);
  EXPECT_TRUE(audio::MakeKeyTone(3, buffer));
  EXPECT_EQ(buffer[0], 30000);
  audio::KeyTones tones;
  EXPECT_EQ(tones.Tone(-1), nullptr);
  EXPECT_EQ(tones.Tone(16), nullptr);
}

}  // namespace
