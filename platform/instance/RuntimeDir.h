// RuntimeDir: the per-user directory for the instance lock and the hand-over socket.
#pragma once

#include <string>

namespace platform {

/// The per-user runtime directory: $XDG_RUNTIME_DIR when it is an existing directory owned by
/// this user and closed to others, else /tmp/quorvel-<uid> (created with mode 0700; refused
/// when it exists with another owner or wider rights). Empty when no safe directory is found.
std::string UserRuntimeDirectory();

}  // namespace platform
