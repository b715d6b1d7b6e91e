// Waker: an event descriptor that ends blocking waits on sockets from another thread.
#pragma once

namespace h323 {

class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  /// Makes every present and future wait that includes Fd() return.
  void Wake();
  /// True once Wake() was called.
  bool Woken() const;
  /// The descriptor to include (for reading) in poll().
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

/// Waits until FD (or, when FD2 >= 0, also FD2) is readable, the waker fires or TIMEOUT_MS
/// passes (negative: no limit). Returns a bit mask: 1 fd readable, 2 fd2 readable, 4 woken;
/// 0 on timeout; -1 with errno on a wait error.
int WaitReadable(const Waker& waker, int fd, int fd2, int timeoutMs);

}  // namespace h323
