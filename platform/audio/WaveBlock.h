// WaveBlock: one buffer handed to a WaveOut or WaveIn, returned through its notification.
#pragma once

#include <atomic>
#include <cstddef>

namespace qaudio {

struct WaveBlock {
  void* data = nullptr;            ///< samples to play, or room for captured samples
  std::size_t bytes = 0;           ///< length of data in bytes
  std::size_t bytesRecorded = 0;   ///< capture: bytes filled when the block came back
  std::atomic<bool> queued{false}; ///< set while the device holds the block
  int index = 0;                   ///< free for the owner (e.g. its position in an array)
};

}  // namespace qaudio
