#include "platform/instance/RuntimeDir.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Trace.h"

namespace platform {
namespace {

// A directory is safe for the lock and the socket when this user owns it and nobody else may
// write to it (or, for our own fallback, read it).
bool IsPrivateDirectory(const std::string& path, mode_t forbidden) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & forbidden) == 0;
}

}  // namespace

std::string UserRuntimeDirectory() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    if (IsPrivateDirectory(xdg, S_IWGRP | S_IWOTH)) return xdg;
    QTRACE(2, "INSTANCE", "XDG_RUNTIME_DIR " << xdg << " is not a private directory; not used");
  }
  std::string fallback = "/tmp/quorvel-" + std::to_string(static_cast<unsigned long>(geteuid()));
  if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
    QTRACE(1, "INSTANCE", "cannot create " << fallback);
    return {};
  }
  if (!IsPrivateDirectory(fallback, S_IRWXG | S_IRWXO)) {
    QTRACE(1, "INSTANCE", fallback << " belongs to another user or is open to others; refused");
    return {};
  }
  return fallback;
}

}  // namespace platform
