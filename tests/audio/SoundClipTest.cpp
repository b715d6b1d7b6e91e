#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/SoundClip.h"

namespace {

TEST(RingBackClip, Layout) {
  audio::SoundClip clip(audio::SoundClip::kRingBackIndex);
  ASSERT_TRUE(audio::MakeRingBackClip(clip));
  ASSERT_EQ(clip.Length(), 40000);
  const audio::Sample* s = clip.Samples();
  for (int i = 0; i < 8000; ++i) ASSERT_EQ(s[i], 0) << i;
  EXPECT_EQ(s[8000], 30000);
  for (int n = 0; n < 8000; ++n) {
    double ideal = std::trunc(30000 * std::cos(2 * std::numbers::pi * 425 * n / 8000));
    ASSERT_NEAR(s[8000 + n], ideal, 1) << n;
  }
  for (int i = 16000; i < 40000; ++i) ASSERT_EQ(s[i], 0) << i;
}

TEST(RingBackClip, WrapsEvery250FramesAndCountsRings) {
  audio::SoundClip clip(audio::SoundClip::kRingBackIndex);
  int rings = 0;
  clip.SetRingCounter([&] { ++rings; });
  ASSERT_TRUE(audio::MakeRingBackClip(clip));
  std::vector<audio::Sample> frame(160);
  for (int i = 1; i <= 750; ++i) {
    EXPECT_FALSE(clip.Fill(frame.data(), 160, true));
    EXPECT_EQ(rings, i / 250) << "after " << i << " frames";
  }
  EXPECT_EQ(clip.Position(), 0);
  // A frame that straddles the end continues from the start.
  for (int i = 0; i < 249; ++i) clip.Fill(frame.data(), 160, true);
  std::vector<audio::Sample> wide(320, 5);
  EXPECT_FALSE(clip.Fill(wide.data(), 320, true));
  EXPECT_EQ(rings, 4);
  EXPECT_EQ(clip.Position(), 160);
}

TEST(SoundClip, OnceStopsAtTheEndAndLeavesTheRest) {
  audio::SoundClip clip(4);
  int rings = 0;
  clip.SetRingCounter([&] { ++rings; });
  std::vector<audio::Sample> samples = {1, 2, 3, 4, 5};
  clip.SetSamples(samples.data(), 5);
  std::vector<audio::Sample> frame(4, -1);
  EXPECT_FALSE(clip.Fill(frame.data(), 4, false));
  EXPECT_EQ(frame, (std::vector<audio::Sample>{1, 2, 3, 4}));
  std::fill(frame.begin(), frame.end(), -1);
  EXPECT_TRUE(clip.Fill(frame.data(), 4, false));
  EXPECT_EQ(frame, (std::vector<audio::Sample>{5, -1, -1, -1}));
  EXPECT_EQ(clip.Position(), 0);
  // Looping a clip other than 0 never counts a ring.
  for (int i = 0; i < 10; ++i) clip.Fill(frame.data(), 4, true);
  EXPECT_EQ(rings, 0);
  clip.Rewind();
  EXPECT_EQ(clip.Position(), 0);
}

TEST(SoundClip, EmptyClipIsFinishedAtOnce) {
  audio::SoundClip clip(4);
  std::vector<audio::Sample> frame(4, 9);
  EXPECT_TRUE(clip.Fill(frame.data(), 4, true));
  EXPECT_EQ(frame, (std::vector<audio::Sample>(4, 9)));
  clip.SetSamples(nullptr, 10);
  EXPECT_EQ(clip.Length(), 0);
  EXPECT_TRUE(clip.Fill(frame.data(), 4, false));
}

}  // namespace
