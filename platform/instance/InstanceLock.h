// InstanceLock: the per-user lock that lets one copy of the program run at a time.
#pragma once

#include <string>

namespace platform {

class InstanceLock {
 public:
  /// Creates (or opens) the lock file NAME in the user's runtime directory and tries to own it.
  explicit InstanceLock(const std::string& name);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  /// True when another process already holds the lock.
  bool AlreadyRunning() const { return alreadyRunning_; }
  /// Releases the lock (also done by the destructor).
  void Close();

 private:
  int fd_ = -1;
  bool alreadyRunning_ = false;
};

}  // namespace platform
