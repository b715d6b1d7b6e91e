// Local ringing: the warbling beeper on the test configuration's default device, and the
// handset seam.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/Ringer.h"
#include "tests/audio/AudioTestSupport.h"

namespace {

using namespace std::chrono_literals;

class RingerTest : public ::testing::Test {
 protected:
  void SetUp() override { audiotest::RouteDevices(dir_); }
  audiotest::ScratchDir dir_;
};

TEST_F(RingerTest, BeeperWarblesOnTheOutputDeviceAndStops) {
  int starts = 0;
  audio::Ringer::Hooks hooks;
  hooks.onStart = [&] { ++starts; };
  hooks.playDevice = [] { return std::string(audiotest::kFileDevice); };
  audio::Ringer ringer(hooks);
  ringer.Start();
  ringer.Start();  // already ringing: nothing
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(ringer.IsRinging());
  // One warble (30 pairs of 17 ms) lasts about 1.02 s; then comes the pause.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (ringer.WarbleCount() < 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(ringer.WarbleCount(), 1);
  auto stopAt = std::chrono::steady_clock::now();
  ringer.Stop();
  EXPECT_FALSE(ringer.IsRinging());
  ASSERT_TRUE(ringer.WaitStopped(500));
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 1000ms);  // not the 3 s pause

  auto played = audiotest::ReadSamples(dir_.File("out.raw"));
  ASSERT_EQ(played.size(), 60u * 136u);  // 60 steps of 17 ms at 8000 samples per second
  // The first step is the low tone: 2400 Hz crosses zero about 4.8 times per millisecond.
  int crossings = 0;
  for (std::size_t i = 1; i < 136; ++i) crossings += (played[i - 1] < 0) != (played[i] < 0);
  EXPECT_NEAR(crossings, 81, 3);
}

TEST_F(RingerTest, StopDuringTheWarbleIsNoticedQuickly) {
  audio::Ringer::Hooks hooks;
  hooks.playDevice = [] { return std::string(audiotest::kNullDevice); };
  audio::Ringer ringer(hooks);
  ringer.Start();
  std::this_thread::sleep_for(200ms);
  auto stopAt = std::chrono::steady_clock::now();
  ringer.Stop();
  ASSERT_TRUE(ringer.WaitStopped(500));
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 1000ms);  // not the 3 s pause
  // Ringing can start again at once.
  ringer.Start();
  EXPECT_TRUE(ringer.IsRinging());
}

TEST_F(RingerTest, HandsetRingsInsteadOfTheBeeper) {
  std::atomic<int> cycles{0};
  audio::Ringer::Hooks hooks;
  hooks.playDevice = [] { return std::string(audiotest::kFileDevice); };
  hooks.handsetCycle = [&] {
    ++cycles;
    std::this_thread::sleep_for(50ms);  // stands for the one-second ring
    return audio::Ringer::HandsetRing::Rang;
  };
  audio::Ringer ringer(hooks);
  ringer.Start();
  std::this_thread::sleep_for(200ms);
  ringer.Stop();
  ASSERT_TRUE(ringer.WaitStopped(500));
  EXPECT_EQ(cycles.load(), 1);  // then the 2 s pause, cut short by the stop
  EXPECT_EQ(ringer.WarbleCount(), 0);
  EXPECT_TRUE(audiotest::ReadDeviceOutput(dir_.File("out.raw")).empty());
}

TEST_F(RingerTest, HandsetThatCannotBeOpenedEndsLocalRinging) {
  audio::Ringer::Hooks hooks;
  hooks.handsetCycle = [] { return audio::Ringer::HandsetRing::CannotOpen; };
  audio::Ringer ringer(hooks);
  ringer.Start();
  ASSERT_TRUE(ringer.WaitStopped(1000));
  EXPECT_EQ(ringer.WarbleCount(), 0);
  // The ringing flag stays set for the call; only local ringing has ended.
  EXPECT_TRUE(ringer.IsRinging());
}

}  // namespace
