#include "platform/instance/InstanceLock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/Trace.h"
#include "platform/instance/RuntimeDir.h"

namespace platform {

InstanceLock::InstanceLock(const std::string& name) {
  std::string dir = UserRuntimeDirectory();
  if (dir.empty()) return;  // no safe place: behave as the only copy
  std::string path = dir + "/" + name + ".lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    QTRACE(1, "INSTANCE", "cannot open lock " << path << ": " << std::strerror(errno));
    return;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    alreadyRunning_ = errno == EWOULDBLOCK;
    ::close(fd_);
    fd_ = -1;
  }
  QTRACE(4, "INSTANCE", "lock " << path << (alreadyRunning_ ? " held by another copy" : " owned"));
}

InstanceLock::~InstanceLock() { Close(); }

void InstanceLock::Close() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
  fd_ = -1;
}

}  // namespace platform
