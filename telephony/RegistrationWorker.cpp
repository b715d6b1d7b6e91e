#include "telephony/RegistrationWorker.h"

#include <chrono>

#include "platform/Trace.h"

namespace telephony {

RegistrationWorker::RegistrationWorker() : thread_([this] { Run(); }) {}

RegistrationWorker::~RegistrationWorker() { Stop(); }

void RegistrationWorker::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

bool RegistrationWorker::Idle() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return jobs_.empty() && !running_;
}

bool RegistrationWorker::WaitIdle(int ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return jobs_.empty() && !running_; });
}

bool RegistrationWorker::Stopping() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return stopping_;
}

void RegistrationWorker::Stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RegistrationWorker::Run() {
  qtrace::SetThreadName("registration");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) break;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    running_ = true;
    lock.unlock();
    job();
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace telephony
