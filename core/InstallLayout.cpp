#include "core/InstallLayout.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/xdg/XdgDirs.h"

#ifndef QUORVEL_DATA_FROM_PROGRAM
#define QUORVEL_DATA_FROM_PROGRAM "../share/quorvel"
#endif

namespace core {
namespace {

bool IsFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory the program may write: access allows it and it is not marked read-only for
// everybody (root may write anywhere, but a directory without write bits was meant to be left
// alone).
bool IsWritableDirectory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// DIR + RELATIVE with "." and ".." resolved lexically (symbolic links kept), with a trailing "/".
std::string Join(const std::string& dir, const std::string& relative) {
  return WithSlash(std::filesystem::path(dir + relative).lexically_normal().string());
}

// A directory holds the program's data when its skin description or its catalogue is there.
bool HoldsData(const std::string& dir, const std::string& baseName) {
  return IsFile(dir + "Skins/" + baseName + ".ini") || IsFile(dir + "Messages.ini");
}

// $XDG_DATA_HOME, else ~/.local/share with the home directory from the environment or, without
// one, from the password database.
std::string UserDataHome() {
  std::string home = xdg::DataHome();
  if (!home.empty()) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
    return std::string(pw->pw_dir) + "/.local/share";
  return {};
}

}  // namespace

std::string ProgramPaths::CataloguePath() const {
  const std::string chosen = UserCataloguePath();
  if (userDirectory != dataDirectory && IsFile(chosen)) return chosen;
  return dataDirectory + "Messages.ini";
}

std::string InstalledDataFromProgram() { return WithSlash(QUORVEL_DATA_FROM_PROGRAM); }

void LocateInstallation(ProgramPaths& paths, const LayoutOptions& options, LayoutReport& report) {
  report = {};
  const std::string& program = paths.programDirectory;
  const bool beside = HoldsData(program, paths.baseName);
  if (beside) {
    paths.dataDirectory = program;
  } else {
    const std::string installed = Join(program, options.dataFromProgram);
    if (IsDirectory(installed)) {
      paths.dataDirectory = installed;
      if (!HoldsData(installed, paths.baseName))
        report.missing = "no Skins/" + paths.baseName + ".ini nor Messages.ini in " + installed;
    } else {
      // Nothing to read anywhere: the start-up fails on the skin with its own message.
      paths.dataDirectory = program;
      report.missing = "no data directory: neither " + program + " nor " + installed +
                       " holds Skins/" + paths.baseName + ".ini";
    }
  }
  // Only a portable installation writes beside its executable, and only when it may.
  paths.portable = beside && IsWritableDirectory(program);
  if (paths.portable) {
    paths.userDirectory = program;
    report.choice = "portable: data and writable files in " + program;
    return;
  }
  const std::string home = options.dataHome.empty() ? UserDataHome() : options.dataHome;
  const std::string why = beside ? program + " is not writable" : "installed in " + program;
  if (home.empty()) {
    // Without a home the files stay where the program was started, never beside it.
    std::error_code ec;
    paths.userDirectory = WithSlash(std::filesystem::current_path(ec).string());
    report.choice = "per-user files in the working directory " + paths.userDirectory + " (" + why + ")";
    report.missing += std::string(report.missing.empty() ? "" : "; ") + "no home directory for per-user files";
    report.ownsDirectory = false;
    return;
  }
  paths.userDirectory = WithSlash(home) + paths.baseName + "/";
  report.choice = "per-user files in " + paths.userDirectory + " (" + why + "), data in " + paths.dataDirectory;
  if (!xdg::MakeDirectories(paths.userDirectory.substr(0, paths.userDirectory.size() - 1)))
    report.missing += std::string(report.missing.empty() ? "" : "; ") + "cannot create " + paths.userDirectory;
}

}  // namespace core
