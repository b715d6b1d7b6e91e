// A machine without any sound device: everything degrades silently.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "audio/Ringer.h"
#include "audio/SoundSystem.h"
#include "platform/audio/Beeper.h"
#include "platform/audio/SoundChannel.h"
#include "platform/audio/WaveIn.h"
#include "tests/audio/AudioTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(NoDevice, NothingIsListedAndNothingOpens) {
  EXPECT_TRUE(qaudio::ListDevices(qaudio::Direction::Playback).empty());
  EXPECT_TRUE(qaudio::ListDevices(qaudio::Direction::Capture).empty());
  EXPECT_EQ(qaudio::DefaultDeviceName(qaudio::Direction::Playback), "");
  auto device = qaudio::ResolveDevice(qaudio::Direction::Capture, "Microphone");
  EXPECT_EQ(qaudio::WaveIn::Open(device, qaudio::MonoPcm16(), nullptr), nullptr);
}

TEST(NoDevice, SoundSystemKeepsQuiet) {
  audio::SoundSystem::Hooks hooks;
  int speaker = -1;
  hooks.setSpeakerSlider = [&](int p) { speaker = p; };
  audio::SoundSystem sound(hooks);
  sound.SelectSoundDevices("Speakers", "Microphone");
  EXPECT_EQ(speaker, 0);  // a device that cannot be opened reads as 0 %
  sound.CheckSoundDevices();
  EXPECT_EQ(sound.PlayDeviceName(), "Speakers");  // no fallback: the name stays
  sound.PlayKeyTone(3);
  sound.OnSpeakerSliderMoved(40);
  EXPECT_TRUE(sound.Player()->IsIdle());
  EXPECT_FALSE(sound.Player()->PlayFile("/nonexistent.wav"));
}

TEST(NoDevice, CallSoundChannelsKeepFiftyFramesASecond) {
  qaudio::SoundChannel play, record;
  ASSERT_TRUE(play.Open(qaudio::Direction::Playback, "", qaudio::MonoPcm16(), 320, 4));
  ASSERT_TRUE(record.Open(qaudio::Direction::Capture, "", qaudio::MonoPcm16(), 320, 4));
  EXPECT_TRUE(play.IsSilent());
  EXPECT_TRUE(record.IsSilent());
  std::vector<std::int16_t> frame(160, 77);
  auto start = Clock::now();
  std::thread player([&] {
    for (int i = 0; i < 20; ++i) play.Write(frame.data(), 320);
  });
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(record.Read(frame.data(), 320));
  player.join();
  auto ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  EXPECT_GE(ms, 380.0);
  EXPECT_LT(ms, 5000.0);
  EXPECT_EQ(frame[0], 0);
  // Abort releases a blocked reader.
  std::thread reader([&] { while (record.Read(frame.data(), 320)) {} });
  std::this_thread::sleep_for(50ms);
  record.Abort();
  reader.join();
}

TEST(NoDevice, RingingRunsSilently) {
  qaudio::Beeper beeper("");
  EXPECT_FALSE(beeper.Audible());
  auto start = Clock::now();
  for (int i = 0; i < 6; ++i) beeper.Beep(2400, 17);
  beeper.Finish();
  EXPECT_GE(Clock::now() - start, 90ms);

  audio::Ringer ringer(audio::Ringer::Hooks{});
  ringer.Start();
  std::this_thread::sleep_for(100ms);
  ringer.Stop();
  EXPECT_TRUE(ringer.WaitStopped(500));
}

}  // namespace
