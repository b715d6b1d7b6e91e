// Ringer: local ringing of an incoming call. A ring thread warbles the PC beeper (2400/2550 Hz
// in 17 ms steps for about 1 s, then 3 s of pause), or lets a USB handset ring through a hook,
// until ringing is stopped.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace audio {

class Ringer {
 public:
  /// What one handset ring cycle did.
  enum class HandsetRing {
    NoHandset,   ///< no handset can ring: the beeper rings this cycle
    Rang,        ///< the handset rang for its second and was told to stop
    CannotOpen,  ///< the handset could not be opened: ringing ends for this call
  };

  /// Hooks that MainFrame wires. All may be empty.
  struct Hooks {
    /// Called on the user-interface thread when ringing starts (restore and raise the window).
    std::function<void()> onStart;
    /// One handset cycle on the ring thread: if the handset's path is set and both its ring and
    /// not-ring commands exist, open it, send ring, wait 1000 ms, send not-ring, close.
    std::function<HandsetRing()> handsetCycle;
    /// The output device name the beeper plays on (called on the ring thread).
    std::function<std::string()> playDevice;
  };

  static constexpr unsigned kLowHz = 2400;
  static constexpr unsigned kHighHz = 2550;
  static constexpr unsigned kStepMs = 17;
  static constexpr int kWarblePairs = 30;
  static constexpr int kPauseSteps = 30;
  static constexpr int kPauseStepMs = 100;
  static constexpr int kHandsetPauseMs = 2000;
  static constexpr int kStopWaitMs = 500;

  explicit Ringer(Hooks hooks);
  /// Stops ringing and waits at most 500 ms for the ring thread.
  ~Ringer();
  Ringer(const Ringer&) = delete;
  Ringer& operator=(const Ringer&) = delete;

  /// Starts ringing unless it rings already.
  void Start();
  /// Stops ringing; the ring thread notices within one beep pair or one pause step.
  void Stop();
  /// The ringing flag.
  bool IsRinging() const;
  /// Waits at most MS milliseconds until no ring thread runs; true when none does.
  bool WaitStopped(int ms) const;
  /// Number of completed beeper warbles since construction (for diagnostics and tests).
  int WarbleCount() const;

 private:
  struct Shared;
  static void Run(std::shared_ptr<Shared> shared, unsigned generation);
  std::shared_ptr<Shared> shared_;
};

}  // namespace audio
