// WavePlayer: the program's small wave-output player. It plays stored WAVE files in two
// 1024-byte blocks refilled from the device's notifications, plays single in-memory tone
// buffers when nothing else plays, and reads and sets the play device's volume.
#pragma once

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/ManualEvent.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/WaveBlock.h"
#include "platform/audio/WaveOut.h"

namespace audio {

class WavePlayer {
 public:
  static constexpr int kBlockCount = 2;
  static constexpr int kBlockBytes = 1024;
  static constexpr int kStopWaitMs = 500;
  static constexpr int kBusyWaitMs = 10;

  /// A player on the output device called PLAYDEVICE (case-insensitive); the system default
  /// device when no device has that name.
  explicit WavePlayer(const std::string& playDevice,
                      qaudio::AudioBackend& backend = qaudio::SystemAudio());
  /// Stops, waits for the end of what plays (at most 500 ms) and closes the output.
  ~WavePlayer();
  WavePlayer(const WavePlayer&) = delete;
  WavePlayer& operator=(const WavePlayer&) = delete;

  /// Stops what plays, then plays the WAVE file PATH (UTF-8) from its first sample block.
  /// Files without the canonical 44-byte header, or in a format the device refuses, do not
  /// play. True when playback started.
  bool PlayFile(const std::string& path);
  /// Plays BYTES bytes of SAMPLES once, unless something still plays after 10 ms. The buffer
  /// must stay valid until it has been played. True when it was queued.
  bool PlayBuffer(const void* samples, std::size_t bytes, int channels, int samplesPerSecond,
                  int bitsPerSample);
  /// Ends file playback (blocks already queued finish) and waits at most 500 ms for the end.
  void Stop();
  /// The play device's volume in percent (0 when the device cannot be opened or read).
  int GetVolume();
  /// Sets the play device's volume to PERCENT, keeping the balance between left and right.
  void SetVolume(int percent);

  /// The index of the device found by name, -1 when the default device is used.
  int Device() const { return device_; }
  /// The device the player opens.
  const qaudio::DeviceInfo& DeviceInfo() const { return deviceInfo_; }
  /// True while nothing plays (the done event is signalled).
  bool IsIdle() const { return done_.IsSet(); }
  /// Waits at most MS milliseconds until nothing plays.
  bool WaitIdle(int ms) const { return done_.Wait(ms); }

 private:
  enum class Notify { None, Refill, Done };
  struct WaveHeader {
    char riff[4];
    char waveFmt[8];
    char data[4];
    std::uint16_t formatTag, channels, blockAlign, bitsPerSample;
    std::uint32_t samplesPerSecond, bytesPerSecond;
  };

  static bool ReadHeader(std::FILE* file, WaveHeader& header);
  static bool FormatOf(const WaveHeader& header, qaudio::PcmFormat& format);
  bool OpenOutput(std::unique_lock<std::mutex>& lock, const qaudio::PcmFormat& format,
                  Notify notify);
  void CloseOutput(std::unique_lock<std::mutex>& lock);
  void OnBlockDone(qaudio::WaveBlock& block);
  void RefillLocked();
  void EndFilePlaybackLocked();

  qaudio::AudioBackend& backend_;
  int device_ = qaudio::kDefaultDevice;
  qaudio::DeviceInfo deviceInfo_;
  int currentBlock_ = 0;
  std::unique_ptr<qaudio::WaveOut> output_;
  std::atomic<Notify> notify_{Notify::None};
  std::array<qaudio::WaveBlock, kBlockCount> blocks_;
  std::array<std::vector<char>, kBlockCount> buffers_;
  std::FILE* file_ = nullptr;
  ManualEvent done_{true};
  std::mutex lock_;
};

}  // namespace audio
