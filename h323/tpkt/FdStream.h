// FdStream: a ByteStream over a connected stream socket (or any file descriptor).
#pragma once

#include "h323/tpkt/Tpkt.h"

namespace h323::tpkt {

/// Blocking reads and writes on a connected socket. The descriptor is not owned.
class FdStream : public ByteStream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  /// Reads exactly SIZE octets (retrying short reads and interrupted calls); false at end of
  /// stream or on an error.
  bool readExact(uint8_t* buf, size_t size) override;
  /// Writes all SIZE octets with one send call (more only when the kernel takes part of them);
  /// never raises SIGPIPE.
  bool writeAll(const uint8_t* data, size_t size) override;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace h323::tpkt
