#include "h323/transport/Waker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace h323 {

Waker::Waker() { fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

Waker::~Waker() {
  if (fd_ >= 0) close(fd_);
}

void Waker::Wake() {
  uint64_t one = 1;
  if (fd_ >= 0) {
    ssize_t n = write(fd_, &one, sizeof one);
    (void)n;
  }
}

bool Waker::Woken() const {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

int WaitReadable(const Waker& waker, int fd, int fd2, int timeoutMs) {
  pollfd p[3];
  nfds_t n = 0;
  p[n++] = {waker.Fd(), POLLIN, 0};
  p[n++] = {fd, POLLIN, 0};
  if (fd2 >= 0) p[n++] = {fd2, POLLIN, 0};
  int r;
  do {
    r = poll(p, n, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  if (r == 0) return 0;
  int mask = 0;
  const short ready = POLLIN | POLLHUP | POLLERR;
  if (p[0].revents & ready) mask |= 4;
  if (p[1].revents & ready) mask |= 1;
  if (fd2 >= 0 && (p[2].revents & ready)) mask |= 2;
  return mask;
}

}  // namespace h323
