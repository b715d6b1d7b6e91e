#include "h323/tpkt/FdStream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Trace.h"

namespace h323::tpkt {

bool FdStream::readExact(uint8_t* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd_, buf + got, size - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0) {
      if (got > 0) QTRACE(3, "TPKT", "connection closed after " << got << " of " << size << " octets");
      return false;
    } else if (errno != EINTR) {
      QTRACE(2, "TPKT", "read failed: " << std::strerror(errno));
      return false;
    }
  }
  return true;
}

bool FdStream::writeAll(const uint8_t* data, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = ::send(fd_, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, data + sent, size - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      QTRACE(2, "TPKT", "write failed: " << (n < 0 ? std::strerror(errno) : "no progress"));
      return false;
    }
  }
  return true;
}

}  // namespace h323::tpkt
