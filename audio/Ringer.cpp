#include "audio/Ringer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/Trace.h"
#include "platform/audio/Beeper.h"

namespace audio {

// State shared with ring threads, which may outlive the Ringer by one beep or pause step.
struct Ringer::Shared {
  Hooks hooks;
  mutable std::mutex mutex;
  mutable std::condition_variable wake;
  bool ringing = false;
  unsigned generation = 0;  // a thread rings only while its generation is current
  int threads = 0;
  int warbles = 0;

  bool Current(unsigned gen) const {
    std::lock_guard<std::mutex> lock(mutex);
    return ringing && generation == gen;
  }
  // Waits MS milliseconds unless ringing stops first; true while ringing goes on.
  bool Pause(unsigned gen, int ms) const {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait_for(lock, std::chrono::milliseconds(ms),
                  [&] { return !ringing || generation != gen; });
    return ringing && generation == gen;
  }
};

void Ringer::Run(std::shared_ptr<Shared> shared, unsigned gen) {
  qtrace::SetThreadName("ring");
  QTRACE(4, "RING", "ringing");
  auto& hooks = shared->hooks;
  while (shared->Current(gen)) {
    auto handset = hooks.handsetCycle ? hooks.handsetCycle() : Ringer::HandsetRing::NoHandset;
    if (handset == Ringer::HandsetRing::CannotOpen) {
      QTRACE(2, "RING", "handset cannot be opened; no more local ringing for this call");
      break;
    }
    if (handset == Ringer::HandsetRing::Rang) {
      if (!shared->Current(gen)) break;
      shared->Pause(gen, Ringer::kHandsetPauseMs);
      continue;
    }
    {
      qaudio::Beeper beeper(hooks.playDevice ? hooks.playDevice() : std::string());
      for (int i = 0; i < Ringer::kWarblePairs && shared->Current(gen); ++i) {
        beeper.Beep(Ringer::kLowHz, Ringer::kStepMs);
        beeper.Beep(Ringer::kHighHz, Ringer::kStepMs);
      }
      if (shared->Current(gen)) beeper.Finish();
    }
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      ++shared->warbles;
    }
    for (int i = 0; i < Ringer::kPauseSteps; ++i)
      if (!shared->Pause(gen, Ringer::kPauseStepMs)) break;
  }
  QTRACE(4, "RING", "ring thread ends");
  std::lock_guard<std::mutex> lock(shared->mutex);
  --shared->threads;
  shared->wake.notify_all();
}

Ringer::Ringer(Hooks hooks) : shared_(std::make_shared<Shared>()) { shared_->hooks = std::move(hooks); }

Ringer::~Ringer() {
  Stop();
  if (!WaitStopped(kStopWaitMs)) QTRACE(2, "RING", "ring thread still busy at shutdown");
}

void Ringer::Start() {
  unsigned gen;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->ringing) return;
  }
  if (shared_->hooks.onStart) shared_->hooks.onStart();
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->ringing = true;
    gen = ++shared_->generation;
    ++shared_->threads;
  }
  std::thread(&Ringer::Run, shared_, gen).detach();
}

void Ringer::Stop() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->ringing) QTRACE(4, "RING", "ringing stopped");
  shared_->ringing = false;
  shared_->wake.notify_all();
}

bool Ringer::IsRinging() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->ringing;
}

bool Ringer::WaitStopped(int ms) const {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return shared_->wake.wait_for(lock, std::chrono::milliseconds(ms),
                                [this] { return shared_->threads == 0; });
}

int Ringer::WarbleCount() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->warbles;
}

}  // namespace audio
