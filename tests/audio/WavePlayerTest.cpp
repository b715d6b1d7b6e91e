// The wave player on the test configuration's file devices, and on a device that fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/KeyTones.h"
#include "audio/WavePlayer.h"
#include "platform/audio/AudioBackend.h"
#include "tests/audio/AudioTestSupport.h"

namespace {

using audiotest::kFileDevice;
using Clock = std::chrono::steady_clock;

class WavePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { audiotest::RouteDevices(dir_); }
  void TearDown() override {
    // Leave the software volume of the test devices at full for the next test.
    for (auto& device : qaudio::ListDevices(qaudio::Direction::Playback))
      qaudio::SystemAudio().SetVolume(device, qaudio::MakeVolumeWord(65535, 65535));
  }
  std::string WaveFile(const audiotest::WaveFields& fields, const std::vector<char>& data) {
    std::string path = dir_.File("play.wav");
    audiotest::WriteFile(path, audiotest::MakeWave(fields, data));
    return path;
  }
  std::vector<char> Played() { return audiotest::ReadDeviceOutput(dir_.File("out.raw")); }
  audiotest::ScratchDir dir_;
};

TEST_F(WavePlayerTest, PlaysWholeBlocksOnlyAndDropsTheRest) {
  std::vector<char> data = audiotest::Pattern(2500);
  audio::WavePlayer player(kFileDevice);
  ASSERT_TRUE(player.PlayFile(WaveFile({}, data)));
  EXPECT_FALSE(player.IsIdle());
  ASSERT_TRUE(player.WaitIdle(3000));
  std::vector<char> played = Played();
  ASSERT_EQ(played.size(), 2048u);
  EXPECT_TRUE(std::equal(played.begin(), played.end(), data.begin()));
}

TEST_F(WavePlayerTest, LongFilePlaysInRealTimeAndEveryByteArrives) {
  std::vector<char> data = audiotest::Pattern(20 * 1024);  // 640 ms at 8 kHz 16-bit mono
  audio::WavePlayer player(kFileDevice);
  auto start = Clock::now();
  ASSERT_TRUE(player.PlayFile(WaveFile({}, data)));
  ASSERT_TRUE(player.WaitIdle(5000));
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  EXPECT_GE(ms, 550.0);
  EXPECT_EQ(Played(), data);
}

TEST_F(WavePlayerTest, HeaderAndFormatChecks) {
  struct Case {
    const char* what;
    audiotest::WaveFields fields;
    bool plays;
  } const cases[] = {
      {"canonical", {}, true},
      {"18-byte format chunk", {.fmtSize = 18}, false},
      {"compressed format tag", {.formatTag = 0x31}, false},
      {"block align disagreeing", {.blockAlign = 4}, false},
      {"absurd data size", {.dataSize = 0x7FFFFFF0}, true},
      {"8-bit stereo", {.channels = 2, .bits = 8}, true},
      {"stereo 16-bit 44.1 kHz", {.channels = 2, .rate = 44100}, true},
      {"zero channels", {.channels = 0}, false},
      {"absurd channel count", {.channels = 300}, false},
      {"zero rate", {.rate = 0}, false},
      {"12-bit samples", {.bits = 12}, false},
  };
  std::vector<char> data = audiotest::Pattern(2048);
  audio::WavePlayer player(kFileDevice);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    audiotest::RemoveDeviceOutput(dir_.File("out.raw"));
    EXPECT_EQ(player.PlayFile(WaveFile(c.fields, data)), c.plays);
    ASSERT_TRUE(player.WaitIdle(3000));
    if (c.plays) {
      EXPECT_EQ(Played(), data);  // bytes reach the device as they are
    }
  }
}

TEST_F(WavePlayerTest, DamagedFilesDoNotPlay) {
  audio::WavePlayer player(kFileDevice);
  std::vector<char> good = audiotest::MakeWave({}, audiotest::Pattern(4096));
  struct Case {
    const char* what;
    std::vector<char> bytes;
  } cases[] = {
      {"empty", {}},
      {"cut inside the header", std::vector<char>(good.begin(), good.begin() + 30)},
      {"no RIFF", good},
      {"no WAVEfmt", good},
      {"no data tag", good},
  };
  std::memcpy(cases[2].bytes.data(), "RIFX", 4);
  std::memcpy(cases[3].bytes.data() + 8, "AVI LIST", 8);
  std::memcpy(cases[4].bytes.data() + 36, "LIST", 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir_.File("bad.wav");
    audiotest::WriteFile(path, c.bytes);
    EXPECT_FALSE(player.PlayFile(path));
    EXPECT_TRUE(player.IsIdle());
  }
  EXPECT_FALSE(player.PlayFile(dir_.File("missing.wav")));
  EXPECT_TRUE(player.IsIdle());
  EXPECT_TRUE(Played().empty());

  // A header with no samples, or a file cut inside its first block, plays nothing and ends.
  for (std::size_t bytes : {0u, 1000u}) {
    std::string path = dir_.File("short.wav");
    audiotest::WriteFile(path, audiotest::MakeWave({.dataSize = 100000}, audiotest::Pattern(bytes)));
    EXPECT_TRUE(player.PlayFile(path));
    EXPECT_TRUE(player.WaitIdle(1000));
  }
  EXPECT_TRUE(Played().empty());
}

TEST_F(WavePlayerTest, BufferPlaysOnlyWhenIdle) {
  audio::KeyTones tones;
  audio::WavePlayer player(kFileDevice);
  ASSERT_TRUE(player.PlayBuffer(tones.Tone(2), audio::kKeyToneBytes, 1, 8000, 16));
  // A second tone right away finds the first (90 ms) still playing and is dropped.
  EXPECT_FALSE(player.PlayBuffer(tones.Tone(3), audio::kKeyToneBytes, 1, 8000, 16));
  ASSERT_TRUE(player.WaitIdle(2000));
  ASSERT_TRUE(player.PlayBuffer(tones.Tone(3), audio::kKeyToneBytes, 1, 8000, 16));
  ASSERT_TRUE(player.WaitIdle(2000));
  auto played = audiotest::ReadSamples(dir_.File("out.raw"));
  ASSERT_EQ(played.size(), 2u * audio::kKeyToneSamples);
  EXPECT_EQ(std::memcmp(played.data(), tones.Tone(2), audio::kKeyToneBytes), 0);
  EXPECT_EQ(std::memcmp(played.data() + audio::kKeyToneSamples, tones.Tone(3), audio::kKeyToneBytes), 0);

  // While a file plays, tones are dropped too.
  ASSERT_TRUE(player.PlayFile(WaveFile({}, audiotest::Pattern(8192))));
  EXPECT_FALSE(player.PlayBuffer(tones.Tone(4), audio::kKeyToneBytes, 1, 8000, 16));
  player.Stop();
}

TEST_F(WavePlayerTest, StopLetsQueuedBlocksFinish) {
  std::vector<char> data = audiotest::Pattern(64 * 1024);  // 4 s
  audio::WavePlayer player(kFileDevice);
  ASSERT_TRUE(player.PlayFile(WaveFile({}, data)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto start = Clock::now();
  player.Stop();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  EXPECT_LE(ms, 1500.0);  // at most the 500 ms wait, with room for a loaded machine
  EXPECT_TRUE(player.WaitIdle(1000));
  std::vector<char> played = Played();
  EXPECT_LT(played.size(), data.size() / 2);
  EXPECT_EQ(played.size() % 1024, 0u);
  EXPECT_TRUE(std::equal(played.begin(), played.end(), data.begin()));
  // The player is usable again.
  ASSERT_TRUE(player.PlayFile(WaveFile({}, audiotest::Pattern(1024))));
  EXPECT_TRUE(player.WaitIdle(2000));
}

TEST_F(WavePlayerTest, AnotherFileReplacesThePlayingOne) {
  audio::WavePlayer player(kFileDevice);
  ASSERT_TRUE(player.PlayFile(WaveFile({}, audiotest::Pattern(32 * 1024))));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string second = dir_.File("second.wav");
  audiotest::WriteFile(second, audiotest::MakeWave({}, std::vector<char>(4096, 0x11)));
  ASSERT_TRUE(player.PlayFile(second));
  ASSERT_TRUE(player.WaitIdle(3000));
  std::vector<char> played = Played();
  ASSERT_GE(played.size(), 4096u);
  EXPECT_EQ(std::vector<char>(played.end() - 4096, played.end()), std::vector<char>(4096, 0x11));
}

TEST_F(WavePlayerTest, VolumeExamples) {
  audio::WavePlayer player(kFileDevice);
  auto device = player.DeviceInfo();
  auto& backend = qaudio::SystemAudio();
  struct Case {
    int percent;
    unsigned left, right;  // device volume before
    unsigned newLeft, newRight;
    int readBack;
  } const cases[] = {
      {100, 65535, 65535, 65535, 65535, 99},
      {50, 65535, 65535, 32768, 32768, 50},
      {10, 65535, 65535, 6553, 6553, 9},
      {50, 40000, 20000, 43690, 21845, 49},  // the mean is 32767
      {80, 0, 30000, 0, 52428, 39},           // the silent left channel counts in the mean
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    ASSERT_TRUE(backend.SetVolume(device, qaudio::MakeVolumeWord(c.left, c.right)));
    player.SetVolume(c.percent);
    qaudio::VolumeWord now = 0;
    ASSERT_TRUE(backend.GetVolume(device, now));
    EXPECT_EQ(qaudio::VolumeLeft(now), c.newLeft);
    EXPECT_EQ(qaudio::VolumeRight(now), c.newRight);
    EXPECT_EQ(player.GetVolume(), c.readBack);
  }
}

TEST_F(WavePlayerTest, DeviceLookupByName) {
  EXPECT_EQ(audio::WavePlayer("QUORVEL TEST NULL DEVICE").Device(), 1);
  EXPECT_EQ(audio::WavePlayer("").Device(), qaudio::kDefaultDevice);
  EXPECT_EQ(audio::WavePlayer(audiotest::kDefaultDevice).Device(), qaudio::kDefaultDevice);
  // Without a named device, files play on the system default device.
  audio::WavePlayer player("Gone Headset");
  std::vector<char> data = audiotest::Pattern(1024);
  ASSERT_TRUE(player.PlayFile(WaveFile({}, data)));
  ASSERT_TRUE(player.WaitIdle(2000));
  EXPECT_EQ(audiotest::ReadDeviceOutput(dir_.File("default.raw")), data);
}

// A backend whose one device fails after a few writes, as a device unplugged while playing.
class FailingBackend final : public qaudio::AudioBackend {
 public:
  class Stream final : public qaudio::AudioStream {
   public:
    Stream(FailingBackend& owner, const qaudio::PcmFormat& f, const qaudio::DeviceInfo& d)
        : owner_(owner), format_(f), device_(d) {}
    bool Write(const void*, std::size_t) override { return ++owner_.writes <= owner_.writesBeforeFailure; }
    bool Read(void*, std::size_t) override { return false; }
    void Drain() override {}
    void Drop() override {}
    void Abort() override {}
    const qaudio::PcmFormat& Format() const override { return format_; }
    const qaudio::DeviceInfo& Device() const override { return device_; }

   private:
    FailingBackend& owner_;
    qaudio::PcmFormat format_;
    qaudio::DeviceInfo device_;
  };
  std::string Name() const override { return "failing"; }
  std::vector<qaudio::DeviceInfo> Devices(qaudio::Direction) override { return {}; }
  std::unique_ptr<qaudio::AudioStream> Open(qaudio::Direction, const qaudio::DeviceInfo& d,
                                            const qaudio::PcmFormat& f, unsigned, unsigned) override {
    return std::make_unique<Stream>(*this, f, d);
  }
  bool GetVolumeCaps(const qaudio::DeviceInfo&, bool&) override { return false; }
  bool GetVolume(const qaudio::DeviceInfo&, qaudio::VolumeWord&) override { return false; }
  bool SetVolume(const qaudio::DeviceInfo&, qaudio::VolumeWord) override { return false; }
  std::atomic<int> writes{0};
  int writesBeforeFailure = 3;
};

TEST_F(WavePlayerTest, DeviceFailureEndsPlaybackQuietly) {
  FailingBackend backend;
  audio::WavePlayer player("", backend);
  ASSERT_TRUE(player.PlayFile(WaveFile({}, audiotest::Pattern(50 * 1024))));
  ASSERT_TRUE(player.WaitIdle(2000));
  EXPECT_LE(backend.writes.load(), 5);
  // Volume that cannot be read reads 0; the player stays usable.
  EXPECT_EQ(player.GetVolume(), 0);
  player.SetVolume(50);
  backend.writesBeforeFailure = 1000;
  audio::KeyTones tones;
  EXPECT_TRUE(player.PlayBuffer(tones.Tone(0), audio::kKeyToneBytes, 1, 8000, 16));
  EXPECT_TRUE(player.WaitIdle(1000));
}

}  // namespace
