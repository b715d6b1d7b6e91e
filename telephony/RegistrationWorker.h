// RegistrationWorker: one thread that runs the registration jobs (registering, fail-over,
// unregistering) one after another, so that a gatekeeper that does not answer never holds up
// the window. Jobs are posted from the user-interface thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace telephony {

class RegistrationWorker {
 public:
  RegistrationWorker();
  /// Stops the thread (see Stop).
  ~RegistrationWorker();
  RegistrationWorker(const RegistrationWorker&) = delete;
  RegistrationWorker& operator=(const RegistrationWorker&) = delete;

  /// Runs JOB on the worker thread after every job posted before it; ignored once stopped.
  void Post(std::function<void()> job);
  /// True when no job is queued or running.
  bool Idle() const;
  /// Waits at most MS milliseconds until the worker is idle; true when it is.
  bool WaitIdle(int ms) const;
  /// True once Stop has been called (a long job may end early).
  bool Stopping() const;
  /// Drops the queued jobs, waits for the running one and ends the thread.
  void Stop();

 private:
  void Run();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;  // a job is being run
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace telephony
