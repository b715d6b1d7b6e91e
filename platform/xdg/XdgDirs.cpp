#include "platform/xdg/XdgDirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/Trace.h"

namespace xdg {
namespace {

std::string BaseDir(const char* variable, const char* fallbackUnderHome) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;  // relative values are invalid and ignored
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};  // no usable home: no directory at all
  return std::string(home) + fallbackUnderHome;
}

}  // namespace

std::string DataHome() { return BaseDir("XDG_DATA_HOME", "/.local/share"); }
std::string ConfigHome() { return BaseDir("XDG_CONFIG_HOME", "/.config"); }

bool MakeDirectories(const std::string& dir) {
  if (dir.empty()) return false;
  for (std::size_t pos = 1;; ++pos) {
    pos = dir.find('/', pos);
    const std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      QTRACE(2, "XDG", "cannot create " << part << ": " << std::strerror(errno));
      return false;
    }
    if (pos == std::string::npos) break;
  }
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFileAtomically(const std::string& path, const std::string& content) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  if (!MakeDirectories(dir)) return false;
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    QTRACE(2, "XDG", "cannot create a temporary file beside " << path << ": " << std::strerror(errno));
    return false;
  }
  struct stat st;
  ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  QTRACE(2, "XDG", "cannot write " << path << ": " << std::strerror(errno));
  ::unlink(temp.c_str());
  return false;
}

}  // namespace xdg
