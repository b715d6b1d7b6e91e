// StorePassword: where the store's password comes from. It cannot live in the store it opens.
#pragma once

#include <string>

namespace store {

/// The password every existing store was written with, used when nothing else is configured.
inline constexpr const char* kDefaultStorePassword = "mirta' dovels";

/// The store password: the environment variable QUORVEL_STORE_PASSWORD when set and not empty,
/// else the first line of the file "quorvel.key" in PROGRAM_DIRECTORY (which ends with "/")
/// when it exists and that line is not empty, else kDefaultStorePassword. Never traced.
std::string LoadStorePassword(const std::string& programDirectory);

}  // namespace store
