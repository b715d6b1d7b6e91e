// WaveIn: callback-driven block capture. Blocks handed to the device are filled in order on a
// device thread and reported back one by one once started.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/WaveBlock.h"

namespace qaudio {

class WaveIn {
 public:
  /// Called for each block that comes back (bytesRecorded says how much it holds); on the
  /// device thread, or on the thread that calls Reset for blocks it returns.
  using BlockDone = std::function<void(WaveBlock&)>;

  /// Opens DEVICE for capture in FORMAT; null when the device or the format is refused.
  static std::unique_ptr<WaveIn> Open(const DeviceInfo& device, const PcmFormat& format,
                                      BlockDone done, AudioBackend& backend = SystemAudio());
  /// Stops and closes; blocks still held are dropped without notification.
  ~WaveIn();
  WaveIn(const WaveIn&) = delete;
  WaveIn& operator=(const WaveIn&) = delete;

  /// Hands BLOCK to the device to be filled; false when the device failed or is closing.
  bool AddBuffer(WaveBlock& block);
  /// Starts capturing into the blocks handed over.
  bool Start();
  /// Stops capturing and returns every block still held (bytesRecorded 0) through BlockDone.
  void Reset();
  /// The device recorded from.
  const DeviceInfo& Device() const { return device_; }

 private:
  WaveIn(std::unique_ptr<AudioStream> stream, const DeviceInfo& device, BlockDone done);
  void Run();

  std::unique_ptr<AudioStream> stream_;
  DeviceInfo device_;
  BlockDone done_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<WaveBlock*> queue_;
  bool started_ = false;
  bool reading_ = false;
  bool closing_ = false;
  bool failed_ = false;
  std::thread thread_;
};

}  // namespace qaudio
