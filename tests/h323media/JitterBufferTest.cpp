// Jitter buffer: ordering, loss, duplicates, late frames, timestamp jumps, adaptation.
#include <gtest/gtest.h>

#include <random>

#include "h323/rtp/JitterBuffer.h"

using h323::JitterBuffer;
using R = JitterBuffer::Result;

namespace {

constexpr unsigned kSpf = 160;  // 20 ms frames
constexpr unsigned kBytes = 4;

std::vector<uint8_t> Frame(uint32_t ts) {
  return {uint8_t(ts >> 24), uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts)};
}
uint32_t TsOf(const uint8_t* d) { return (uint32_t(d[0]) << 24) | (uint32_t(d[1]) << 16) | (uint32_t(d[2]) << 8) | d[3]; }

// One step of a scenario: frames put at a time, then the result of one Get.
struct Step {
  std::vector<uint32_t> put;  // frame indexes (timestamp = BASE + index * 160)
  R expect;
  int playedIndex = -1;  // for Frame: the index played
};

void Play(const std::vector<Step>& steps, JitterBuffer& jb, uint32_t base = 1000) {
  int64_t now = 0;
  int n = 0;
  for (const Step& s : steps) {
    for (uint32_t i : s.put) {
      auto f = Frame(base + i * kSpf);
      jb.Put(base + i * kSpf, f.data(), f.size(), now);
    }
    uint8_t out[kBytes] = {};
    R r = jb.Get(out, now);
    EXPECT_EQ(int(r), int(s.expect)) << "step " << n;
    if (r == R::Frame && s.playedIndex >= 0) {
      EXPECT_EQ(TsOf(out), base + uint32_t(s.playedIndex) * kSpf) << "step " << n;
    }
    now += 20;
    ++n;
  }
}

}  // namespace

TEST(JitterBuffer, InOrderStartsAfterTheMinimumDelay) {
  JitterBuffer jb(kSpf, kBytes, 40, 200);
  Play({{{0}, R::Silence}, {{1}, R::Frame, 0}, {{2}, R::Frame, 1}, {{3}, R::Frame, 2}, {{}, R::Frame, 3}}, jb);
  EXPECT_EQ(jb.GetStats().frames, 4u);
}

TEST(JitterBuffer, ReorderedFramesPlayInTimestampOrder) {
  JitterBuffer jb(kSpf, kBytes, 40, 200);
  Play({{{0}, R::Silence}, {{2, 1}, R::Frame, 0}, {{4}, R::Frame, 1}, {{3}, R::Frame, 2}, {{}, R::Frame, 3},
       {{}, R::Frame, 4}},
      jb);
  EXPECT_EQ(jb.GetStats().lost, 0u);
  EXPECT_EQ(jb.GetStats().late, 0u);
}

TEST(JitterBuffer, ReorderedBeforeTheFirstFrameWhileBuffering) {
  JitterBuffer jb(kSpf, kBytes, 40, 200);
  Play({{{1}, R::Silence}, {{0, 2}, R::Frame, 0}, {{}, R::Frame, 1}, {{}, R::Frame, 2}}, jb);
}

TEST(JitterBuffer, MissingFrameIsLostDuplicateAndLateAreDropped) {
  JitterBuffer jb(kSpf, kBytes, 40, 200);
  Play({{{0}, R::Silence},
       {{1, 1}, R::Frame, 0},   // duplicate of 1
       {{3}, R::Frame, 1},      // 2 is missing
       {{4}, R::Lost},          // 2's time
       {{2}, R::Frame, 3},      // 2 comes too late
       {{5}, R::Frame, 4}},
      jb);
  auto s = jb.GetStats();
  EXPECT_EQ(s.duplicates, 1u);
  EXPECT_EQ(s.lost, 1u);
  EXPECT_EQ(s.late, 1u);
}

TEST(JitterBuffer, TimestampJumpRestartsTheBuffer) {
  JitterBuffer jb(kSpf, kBytes, 40, 200);
  Play({{{0}, R::Silence},
       {{1}, R::Frame, 0},
       {{100000}, R::Silence},  // far ahead: a new stream, buffering again
       {{100001}, R::Frame, 100000},
       {{100002}, R::Frame, 100001}},
      jb);
  EXPECT_EQ(jb.GetStats().resyncs, 1u);
  // And a jump backwards, far beyond a late frame, restarts it as well.
  JitterBuffer back(kSpf, kBytes, 40, 200);
  Play({{{5000}, R::Silence}, {{5001}, R::Frame, 5000}, {{10}, R::Silence}, {{11}, R::Frame, 10}}, back);
  EXPECT_EQ(back.GetStats().resyncs, 1u);
}

TEST(JitterBuffer, WrapOfTheTimestampIsSeamless) {
  JitterBuffer jb(kSpf, kBytes, 40, 200);
  uint32_t base = 0xFFFFFFFFu - 2 * kSpf + 1;  // the third frame wraps to 0
  Play({{{0}, R::Silence}, {{1}, R::Frame, 0}, {{2}, R::Frame, 1}, {{3}, R::Frame, 2}, {{}, R::Frame, 3}}, jb, base);
  EXPECT_EQ(jb.GetStats().resyncs, 0u);
}

TEST(JitterBuffer, StreamThatStopsBeforeTheTargetStillPlays) {
  JitterBuffer jb(kSpf, kBytes, 60, 200);
  // One frame, then nothing: after the target time it is played.
  Play({{{0}, R::Silence}, {{}, R::Silence}, {{}, R::Silence}, {{}, R::Frame, 0}, {{}, R::Silence}}, jb);
  EXPECT_EQ(jb.GetStats().underruns, 1u);
}

TEST(JitterBuffer, DelayGrowsWithJitterAndAfterUnderrunsWithinBounds) {
  JitterBuffer steady(kSpf, kBytes, 40, 200);
  uint8_t out[kBytes];
  for (int i = 0; i < 200; ++i) {
    auto f = Frame(i * kSpf);
    steady.Put(i * kSpf, f.data(), kBytes, i * 20);
    steady.Get(out, i * 20);
  }
  EXPECT_EQ(steady.TargetDelayMs(), 40u);
  EXPECT_LT(steady.JitterMs(), 1.0);

  JitterBuffer jittery(kSpf, kBytes, 40, 200);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> extra(0, 60);
  for (int i = 0; i < 300; ++i) {
    auto f = Frame(i * kSpf);
    jittery.Put(i * kSpf, f.data(), kBytes, i * 20 + extra(rng));
  }
  EXPECT_GT(jittery.JitterMs(), 10.0);
  EXPECT_GT(jittery.TargetDelayMs(), 40u);
  EXPECT_LE(jittery.TargetDelayMs(), 200u);

  // Underruns raise the delay a frame at a time, never past the maximum.
  JitterBuffer starved(kSpf, kBytes, 40, 100);
  int64_t now = 0;
  for (int burst = 0; burst < 10; ++burst) {
    for (int k = 0; k < 3; ++k) {
      uint32_t ts = (burst * 3 + k) * kSpf;
      auto f = Frame(ts);
      starved.Put(ts, f.data(), kBytes, now);
    }
    for (int k = 0; k < 6; ++k, now += 20) starved.Get(out, now);
  }
  EXPECT_GE(starved.GetStats().underruns, 5u);
  EXPECT_EQ(starved.TargetDelayMs(), 100u);
}

TEST(JitterBuffer, SurplusIsDroppedToBringTheDelayDown) {
  JitterBuffer jb(kSpf, kBytes, 40, 200);
  uint8_t out[kBytes];
  // 8 frames arrive at once (160 ms held), then one per frame time.
  for (int i = 0; i < 8; ++i) {
    auto f = Frame(i * kSpf);
    jb.Put(i * kSpf, f.data(), kBytes, 0);
  }
  int64_t now = 0;
  for (int i = 8; i < 400; ++i, now += 20) {
    auto f = Frame(i * kSpf);
    jb.Put(i * kSpf, f.data(), kBytes, now);
    jb.Get(out, now);
  }
  EXPECT_GT(jb.GetStats().dropped, 0u);
  EXPECT_LE(jb.BufferedMs(), jb.TargetDelayMs() + 3 * 20);
}

TEST(JitterBuffer, FloodOfRandomTimestampsStaysBounded) {
  JitterBuffer jb(kSpf, kBytes, 40, 200);
  std::mt19937 rng(1);
  uint8_t out[kBytes];
  std::vector<uint8_t> wrongSize(kBytes + 1);
  EXPECT_FALSE(jb.Put(0, wrongSize.data(), wrongSize.size(), 0));
  for (int i = 0; i < 100000; ++i) {
    uint32_t ts = rng();
    auto f = Frame(ts);
    jb.Put(ts, f.data(), kBytes, i / 10);
    if (i % 10 == 0) jb.Get(out, i / 10);
  }
  EXPECT_LE(jb.BufferedMs(), 2 * 200u + 200u);
}
