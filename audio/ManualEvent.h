// ManualEvent: a manual-reset event, the handshake between a player and its device thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace audio {

class ManualEvent {
 public:
  /// An event that starts signalled or not.
  explicit ManualEvent(bool signalled) : signalled_(signalled) {}
  /// Signals the event and wakes every waiter.
  void Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    cv_.notify_all();
  }
  /// Clears the event.
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
  }
  /// True while signalled.
  bool IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
  }
  /// Waits at most MS milliseconds for the event; true when it is signalled.
  bool Wait(int ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return signalled_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool signalled_;
};

}  // namespace audio
