// The ALSA layer on the test configuration's null and file devices.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/KeyTones.h"
#include "audio/WavePlayer.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/SoundChannel.h"
#include "platform/audio/WaveIn.h"
#include "platform/audio/WaveOut.h"
#include "tests/audio/AudioTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using audiotest::kDefaultDevice;
using audiotest::kFileDevice;
using audiotest::kNullDevice;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class AudioDevices : public ::testing::Test {
 protected:
  void SetUp() override { audiotest::RouteDevices(dir_); }
  audiotest::ScratchDir dir_;
};

TEST_F(AudioDevices, ListsTheDefaultFirstThenTheNamedDevices) {
  for (auto dir : {qaudio::Direction::Playback, qaudio::Direction::Capture}) {
    auto devices = qaudio::ListDevices(dir);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].id, qaudio::kDefaultDevice);
    EXPECT_EQ(devices[0].name, kDefaultDevice);
    EXPECT_EQ(devices[1].id, 0);
    EXPECT_EQ(devices[1].name, kFileDevice);
    EXPECT_EQ(devices[2].id, 1);
    EXPECT_EQ(devices[2].name, kNullDevice);
  }
  EXPECT_EQ(qaudio::DefaultDeviceName(qaudio::Direction::Playback), kDefaultDevice);

  qaudio::DeviceInfo found;
  EXPECT_TRUE(qaudio::FindNamedDevice(qaudio::Direction::Playback, "quorvel test FILE device", found));
  EXPECT_EQ(found.id, 0);
  EXPECT_TRUE(qaudio::FindNamedDevice(qaudio::Direction::Playback, "quorvel_null", found));
  EXPECT_EQ(found.id, 1);
  // The default is not found by name: only devices 0 .. n-1 are.
  EXPECT_FALSE(qaudio::FindNamedDevice(qaudio::Direction::Playback, kDefaultDevice, found));
  EXPECT_FALSE(qaudio::FindNamedDevice(qaudio::Direction::Playback, "Speakers", found));
  EXPECT_EQ(qaudio::ResolveDevice(qaudio::Direction::Playback, "Speakers").pcm, "default");
}

TEST_F(AudioDevices, KeyToneReachesTheDeviceSampleForSample) {
  audio::KeyTones tones;
  audio::WavePlayer player(kFileDevice);
  EXPECT_EQ(player.Device(), 0);
  ASSERT_TRUE(player.PlayBuffer(tones.Tone(1), audio::kKeyToneBytes, 1, 8000, 16));
  ASSERT_TRUE(player.WaitIdle(2000));
  auto played = audiotest::ReadSamples(dir_.File("out.raw"));
  ASSERT_EQ(played.size(), static_cast<std::size_t>(audio::kKeyToneSamples));
  EXPECT_EQ(std::memcmp(played.data(), tones.Tone(1), audio::kKeyToneBytes), 0);
  EXPECT_EQ(played[0], 30000);
}

TEST_F(AudioDevices, DevicesWithoutAClockArePacedInRealTime) {
  // A call's play channel: 20 ms frames, 4 buffers; 25 frames (500 ms) cannot all be taken at
  // once, only as fast as they would be heard.
  qaudio::SoundChannel play;
  ASSERT_TRUE(play.Open(qaudio::Direction::Playback, kNullDevice, qaudio::MonoPcm16(), 320, 4));
  EXPECT_FALSE(play.IsSilent());
  std::vector<std::int16_t> frame(160, 100);
  auto start = Clock::now();
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(play.Write(frame.data(), 320));
  double ms = MsSince(start);
  EXPECT_GE(ms, 400.0);  // 500 ms of sound less the 80 ms of buffer
  EXPECT_LT(ms, 5000.0);

  qaudio::SoundChannel record;
  ASSERT_TRUE(record.Open(qaudio::Direction::Capture, kNullDevice, qaudio::MonoPcm16(), 320, 4));
  start = Clock::now();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(record.Read(frame.data(), 320));
  ms = MsSince(start);
  EXPECT_GE(ms, 190.0);
  EXPECT_LT(ms, 5000.0);
  EXPECT_EQ(frame[0], 0);
}

TEST_F(AudioDevices, RecordingReadsWhatTheDeviceDelivers) {
  std::vector<char> input = audiotest::Pattern(3200);
  audiotest::WriteFile(dir_.File("in.raw"), input);
  qaudio::SoundChannel record;
  ASSERT_TRUE(record.Open(qaudio::Direction::Capture, kFileDevice, qaudio::MonoPcm16(), 320, 4));
  std::vector<char> got(3200);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(record.Read(got.data() + i * 320, 320));
  EXPECT_EQ(got, input);
}

TEST_F(AudioDevices, PlaybackReportsEveryBlockInOrder) {
  std::vector<int> order;
  std::mutex mutex;
  std::condition_variable cv;
  auto device = qaudio::ResolveDevice(qaudio::Direction::Playback, kFileDevice);
  auto out = qaudio::WaveOut::Open(device, qaudio::MonoPcm16(), [&](qaudio::WaveBlock& b) {
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back(b.index);
    cv.notify_all();
  });
  ASSERT_NE(out, nullptr);
  std::vector<char> data = audiotest::Pattern(3 * 320);
  qaudio::WaveBlock blocks[3];
  for (int i = 0; i < 3; ++i) {
    blocks[i].index = i;
    blocks[i].data = data.data() + i * 320;
    blocks[i].bytes = 320;
    ASSERT_TRUE(out->Queue(blocks[i]));
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(3), [&] { return order.size() == 3; }));
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (auto& b : blocks) EXPECT_FALSE(b.queued);
  EXPECT_EQ(audiotest::ReadDeviceOutput(dir_.File("out.raw")), data);
}

TEST_F(AudioDevices, CaptureFillsBlocksInOrderAndResetReturnsTheRest) {
  std::vector<char> input = audiotest::Pattern(4096);
  audiotest::WriteFile(dir_.File("in.raw"), input);
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> order;
  std::vector<std::size_t> recorded;
  auto device = qaudio::ResolveDevice(qaudio::Direction::Capture, kFileDevice);
  auto in = qaudio::WaveIn::Open(device, qaudio::MonoPcm16(), [&](qaudio::WaveBlock& b) {
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back(b.index);
    recorded.push_back(b.bytesRecorded);
    cv.notify_all();
  });
  ASSERT_NE(in, nullptr);
  std::vector<char> buffers(4 * 1024);
  qaudio::WaveBlock blocks[4];
  for (int i = 0; i < 4; ++i) {
    blocks[i].index = i;
    blocks[i].data = buffers.data() + i * 1024;
    blocks[i].bytes = 1024;
  }
  ASSERT_TRUE(in->AddBuffer(blocks[0]));
  ASSERT_TRUE(in->AddBuffer(blocks[1]));
  ASSERT_TRUE(in->Start());
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(3), [&] { return order.size() == 2; }));
  }
  EXPECT_EQ(std::vector<char>(buffers.begin(), buffers.begin() + 2048),
            std::vector<char>(input.begin(), input.begin() + 2048));
  // Blocks still held when capture is reset come back empty.
  in->Reset();
  ASSERT_TRUE(in->AddBuffer(blocks[2]));
  ASSERT_TRUE(in->AddBuffer(blocks[3]));
  in->Reset();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(recorded, (std::vector<std::size_t>{1024, 1024, 0, 0}));
  for (auto& b : blocks) EXPECT_FALSE(b.queued);
}

TEST_F(AudioDevices, SoftwareVolumeScalesTheProgramsOwnStreams) {
  auto device = qaudio::ResolveDevice(qaudio::Direction::Playback, kFileDevice);
  bool separate = false;
  ASSERT_TRUE(qaudio::SystemAudio().GetVolumeCaps(device, separate));
  EXPECT_TRUE(separate);
  ASSERT_TRUE(qaudio::SystemAudio().SetVolume(device, qaudio::MakeVolumeWord(32768, 32768)));
  qaudio::SoundChannel play;
  ASSERT_TRUE(play.Open(qaudio::Direction::Playback, kFileDevice, qaudio::MonoPcm16(), 320, 4));
  std::vector<std::int16_t> frame(160);
  for (int i = 0; i < 160; ++i) frame[i] = static_cast<std::int16_t>(i % 2 ? 20000 : -20000);
  ASSERT_TRUE(play.Write(frame.data(), 320));
  play.Close();
  auto played = audiotest::ReadSamples(dir_.File("out.raw"));
  ASSERT_EQ(played.size(), 160u);
  EXPECT_EQ(played[0], -10000);
  EXPECT_EQ(played[1], 10000);
  ASSERT_TRUE(qaudio::SystemAudio().SetVolume(device, qaudio::MakeVolumeWord(65535, 65535)));
}

TEST_F(AudioDevices, UnknownNamesFallBackToTheDefaultDevice) {
  qaudio::SoundChannel play;
  ASSERT_TRUE(play.Open(qaudio::Direction::Playback, "No Such Card", qaudio::MonoPcm16(), 320, 4));
  EXPECT_FALSE(play.IsSilent());
  EXPECT_EQ(play.DeviceName(), kDefaultDevice);
  std::vector<std::int16_t> frame(160, 1234);
  ASSERT_TRUE(play.Write(frame.data(), 320));
  play.Close();
  EXPECT_EQ(audiotest::ReadSamples(dir_.File("default.raw")), frame);
}

}  // namespace
