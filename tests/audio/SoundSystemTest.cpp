// Device choice, key tones and the volume controls as MainFrame wires them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/SoundSystem.h"
#include "tests/audio/AudioTestSupport.h"

namespace {

using audiotest::kDefaultDevice;
using audiotest::kFileDevice;

// Stands in for MainFrame's sliders, settings store and endpoint.
struct FakeFrame {
  int speakerPosition = -1;
  int micPosition = -1;
  bool speakerVertical = false;
  bool micVertical = false;
  audio::MicGain gain{1, 0};
  int gainIndex = 0;
  std::vector<std::pair<std::string, std::string>> endpointDevices;
  std::vector<int> stored;

  audio::SoundSystem::Hooks Hooks() {
    audio::SoundSystem::Hooks hooks;
    hooks.setSpeakerSlider = [this](int p) { speakerPosition = std::clamp(p, 0, 100); };
    hooks.speakerSliderPosition = [this] { return speakerPosition; };
    hooks.speakerSliderVertical = [this] { return speakerVertical; };
    hooks.setMicSlider = [this](int p) { micPosition = p; };
    hooks.micSliderVertical = [this] { return micVertical; };
    hooks.setMicGain = [this](int index, audio::MicGain g) {
      gainIndex = index;
      gain = g;
    };
    hooks.setEndpointDevices = [this](const std::string& play, const std::string& record) {
      endpointDevices.emplace_back(play, record);
    };
    hooks.storeRecordVolume = [this](int rv) { stored.push_back(rv); };
    return hooks;
  }
};

class SoundSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { audiotest::RouteDevices(dir_); }
  void TearDown() override {
    for (auto& device : qaudio::ListDevices(qaudio::Direction::Playback))
      qaudio::SystemAudio().SetVolume(device, qaudio::MakeVolumeWord(65535, 65535));
  }
  audiotest::ScratchDir dir_;
  FakeFrame frame_;
};

TEST_F(SoundSystemTest, SelectingDevicesSetsSlidersGainAndEndpoint) {
  frame_.speakerVertical = true;
  frame_.micVertical = true;
  audio::SoundSystem sound(frame_.Hooks());
  sound.SetRecordVolume(7);
  sound.SelectSoundDevices(kFileDevice, kFileDevice);
  ASSERT_NE(sound.Player(), nullptr);
  EXPECT_EQ(sound.Player()->Device(), 0);
  EXPECT_EQ(frame_.speakerPosition, 1);  // full volume reads 99 %, vertical slider inverted
  EXPECT_EQ(frame_.micPosition, 5);
  EXPECT_EQ(frame_.gain, (audio::MicGain{11, 3}));
  EXPECT_EQ(frame_.gainIndex, 1);
  ASSERT_EQ(frame_.endpointDevices.size(), 1u);
  EXPECT_EQ(frame_.endpointDevices[0], std::make_pair(std::string(kFileDevice), std::string(kFileDevice)));
}

TEST_F(SoundSystemTest, CheckReplacesMissingNamesByTheDefaultDevice) {
  audio::SoundSystem sound(frame_.Hooks());
  sound.SelectSoundDevices("", "Gone Microphone");
  EXPECT_EQ(sound.Player()->Device(), qaudio::kDefaultDevice);
  sound.CheckSoundDevices();
  EXPECT_EQ(sound.PlayDeviceName(), kDefaultDevice);
  EXPECT_EQ(sound.RecordDeviceName(), kDefaultDevice);
  ASSERT_EQ(frame_.endpointDevices.size(), 2u);
  EXPECT_EQ(frame_.endpointDevices[1].first, kDefaultDevice);
  // Present names (exact case) are kept, and nothing is selected again.
  sound.SelectSoundDevices(kFileDevice, audiotest::kNullDevice);
  sound.CheckSoundDevices();
  EXPECT_EQ(frame_.endpointDevices.size(), 3u);
  // A name that differs in case only is not exact: it is replaced.
  sound.SelectSoundDevices("quorvel test file device", audiotest::kNullDevice);
  sound.CheckSoundDevices();
  EXPECT_EQ(sound.PlayDeviceName(), kDefaultDevice);
}

TEST_F(SoundSystemTest, OnlyValidKeyTonesCheckTheDevices) {
  audio::SoundSystem sound(frame_.Hooks());
  sound.SelectSoundDevices("Gone Headset", "Gone Headset");
  sound.PlayKeyTone(16);
  sound.PlayKeyTone(-1);
  EXPECT_EQ(sound.PlayDeviceName(), "Gone Headset");
  EXPECT_EQ(frame_.endpointDevices.size(), 1u);
  sound.PlayKeyTone(0);
  EXPECT_EQ(sound.PlayDeviceName(), kDefaultDevice);
  EXPECT_EQ(frame_.endpointDevices.size(), 2u);
  ASSERT_TRUE(sound.Player()->WaitIdle(2000));
  EXPECT_EQ(audiotest::ReadSamples(dir_.File("default.raw")).size(),
            static_cast<std::size_t>(audio::kKeyToneSamples));
}

TEST_F(SoundSystemTest, KeyTonesPlayOnTheChosenDevice) {
  audio::SoundSystem sound(frame_.Hooks());
  sound.SelectSoundDevices(kFileDevice, kFileDevice);
  std::size_t selections = frame_.endpointDevices.size();
  sound.PlayKeyTone(16);
  sound.PlayKeyTone(-1);
  ASSERT_TRUE(sound.Player()->WaitIdle(1000));
  EXPECT_TRUE(audiotest::ReadDeviceOutput(dir_.File("out.raw")).empty());
  sound.PlayKeyTone(5);
  ASSERT_TRUE(sound.Player()->WaitIdle(2000));
  EXPECT_EQ(frame_.endpointDevices.size(), selections);
  auto played = audiotest::ReadSamples(dir_.File("out.raw"));
  ASSERT_EQ(played.size(), static_cast<std::size_t>(audio::kKeyToneSamples));
  EXPECT_EQ(std::memcmp(played.data(), sound.Tones().Tone(5), audio::kKeyToneBytes), 0);
  sound.PlayCallEndedBeep();
  ASSERT_TRUE(sound.Player()->WaitIdle(2000));
  played = audiotest::ReadSamples(dir_.File("out.raw"));
  ASSERT_EQ(played.size(), 2u * audio::kKeyToneSamples);
  EXPECT_EQ(std::memcmp(played.data() + audio::kKeyToneSamples, sound.Tones().Tone(0), audio::kKeyToneBytes), 0);
}

TEST_F(SoundSystemTest, PlusMinusAndSliderMoves) {
  audio::SoundSystem sound(frame_.Hooks());
  sound.SelectSoundDevices(kFileDevice, kFileDevice);
  frame_.speakerPosition = 95;
  sound.Plus();
  EXPECT_EQ(frame_.speakerPosition, 100);
  EXPECT_EQ(sound.Player()->GetVolume(), 99);  // 100 % is 65535, read back as 99 %

  frame_.speakerVertical = true;
  frame_.speakerPosition = 0;
  sound.Minus();
  EXPECT_EQ(frame_.speakerPosition, 10);
  qaudio::VolumeWord volume = 0;
  ASSERT_TRUE(qaudio::SystemAudio().GetVolume(sound.Player()->DeviceInfo(), volume));
  EXPECT_EQ(qaudio::VolumeLeft(volume), audio::PercentToVolume(90));

  sound.OnSpeakerSliderMoved(50);  // vertical: 50 %
  EXPECT_EQ(sound.Player()->GetVolume(), 50);

  sound.OnMicSliderMoved(9);
  EXPECT_EQ(sound.RecordVolume(), 9);
  EXPECT_EQ(frame_.stored, std::vector<int>{9});
  EXPECT_EQ(frame_.gain, (audio::MicGain{11, 2}));
  frame_.micVertical = true;
  sound.OnMicSliderMoved(9);
  EXPECT_EQ(sound.RecordVolume(), 3);
  EXPECT_EQ(frame_.gain, (audio::MicGain{11, 5}));
  EXPECT_EQ(frame_.gainIndex, -3);
}

TEST_F(SoundSystemTest, RingBackClipIsBuiltAtConstruction) {
  audio::SoundSystem sound(frame_.Hooks());
  EXPECT_EQ(sound.RingBackClip().Length(), 40000);
  EXPECT_EQ(sound.RingBackClip().Index(), 0);
  EXPECT_EQ(sound.Player(), nullptr);
  sound.PlayKeyTone(1);  // selects the default device through the check
  ASSERT_NE(sound.Player(), nullptr);
}

TEST(DeviceNames, CutAfter255Characters) {
  std::string longName(300, 'x');
  EXPECT_EQ(audio::CutUtf8(longName, 255).size(), 255u);
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xC3\xA9";  // é
  EXPECT_EQ(audio::CutUtf8(wide, 255).size(), 510u);
  EXPECT_EQ(audio::CutUtf8("short", 255), "short");
}

}  // namespace
