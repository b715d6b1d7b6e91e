// WaveOut: callback-driven block playback. Blocks are queued and played in order on a device
// thread; each block is reported back once the device has taken it, and the last block of a
// run only once it has actually been played.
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

class WaveOut {
 public:
  /// Called on the device thread for each block that is done (its queued flag already clear).
  using BlockDone = std::function<void(WaveBlock&)>;

  /// Opens DEVICE for FORMAT; null when the device or the format is refused. DONE may be empty.
  static std::unique_ptr<WaveOut> Open(const DeviceInfo& device, const PcmFormat& format,
                                       BlockDone done, AudioBackend& backend = SystemAudio());
  /// Closes the device; blocks still queued are dropped without notification. Never call it
  /// from the BlockDone notification.
  ~WaveOut();
  WaveOut(const WaveOut&) = delete;
  WaveOut& operator=(const WaveOut&) = delete;

  /// Queues BLOCK for playback; false (and the block stays unqueued) when the device failed.
  bool Queue(WaveBlock& block);
  /// True once the device has failed (e.g. it disappeared); queued blocks have been returned.
  bool Failed() const;
  /// The device's capabilities: whether left and right volume are separate.
  bool GetVolumeCaps(bool& separate);
  /// The device's playback volume.
  bool GetVolume(VolumeWord& volume);
  /// Sets the device's playback volume.
  bool SetVolume(VolumeWord volume);
  /// The device played to.
  const DeviceInfo& Device() const { return device_; }

 private:
  WaveOut(std::unique_ptr<AudioStream> stream, const DeviceInfo& device, BlockDone done,
          AudioBackend& backend);
  void Run();

  std::unique_ptr<AudioStream> stream_;
  DeviceInfo device_;
  BlockDone done_;
  AudioBackend& backend_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<WaveBlock*> queue_;
  bool closing_ = false;
  bool failed_ = false;
  std::thread thread_;
};

}  // namespace qaudio
