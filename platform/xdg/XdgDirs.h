// XdgDirs: the user's XDG base directories and atomic replacement of small files in them.
#pragma once

#include <string>

namespace xdg {

/// $XDG_DATA_HOME when set to an absolute path, else $HOME/.local/share (no trailing "/");
/// empty when neither is usable.
std::string DataHome();
/// $XDG_CONFIG_HOME when set to an absolute path, else $HOME/.config (no trailing "/");
/// empty when neither is usable.
std::string ConfigHome();
/// Creates DIR and its missing parents (mode 0700 for new ones); false when it cannot.
bool MakeDirectories(const std::string& dir);
/// Reads the whole file at PATH into CONTENT; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& content);
/// Replaces the file at PATH with CONTENT atomically (a temporary file in the same
/// directory, flushed, then renamed over it); the old file's mode is kept, 0644 for a new one.
bool WriteFileAtomically(const std::string& path, const std::string& content);

}  // namespace xdg
