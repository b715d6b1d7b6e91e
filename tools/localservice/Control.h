// Control: the line-based control channel of localservice (stdin).
#pragma once

#include <string>

#include "RasServer.h"

namespace localservice {

/// Runs one control LINE against SERVER; returns the answer line ("ok ..." or "error ...").
/// QUIT is set by "quit".
std::string RunControlLine(RasServer& server, const std::string& line, bool& quit);

}  // namespace localservice
