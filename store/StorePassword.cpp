#include "store/StorePassword.h"

#include <cstdlib>
#include <fstream>

#include "platform/Trace.h"

namespace store {

std::string LoadStorePassword(const std::string& programDirectory) {
  if (const char* env = std::getenv("QUORVEL_STORE_PASSWORD"); env && *env) {
    QTRACE(4, "STORE", "store password taken from the environment");
    return env;
  }
  std::ifstream file(programDirectory + "quorvel.key", std::ios::binary);
  std::string line;
  if (file && std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) {
      QTRACE(4, "STORE", "store password taken from quorvel.key");
      return line;
    }
  }
  return kDefaultStorePassword;
}

}  // namespace store
