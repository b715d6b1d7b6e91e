// EpOptions: the command line of h323ep.
#pragma once

#include <string>

namespace h323ep {

struct EpOptions {
  std::string gatekeeper;  ///< HOST[:PORT]; empty: no registration
  std::string user;
  std::string password;
  bool passwordFromStdin = false;  ///< "--password -": first line of stdin
  unsigned listenPort = 1720;
  std::string traceFile;
  int traceLevel = 3;
  long duration = -1;  ///< seconds; negative: until interrupted
  unsigned ttl = 300;
  std::string call;  ///< party to call; empty: none
  /// How incoming calls are answered.
  enum class Answer { Now, AlertWithMedia, Deny } answer = Answer::Now;
  long hangupAfter = -1;  ///< seconds after a call is established; negative: never
};

/// Parses ARGV; false with ERROR; HELP set for --help.
bool ParseEpOptions(int argc, char** argv, EpOptions& options, std::string& error, bool& help);
const char* EpUsageText();

}  // namespace h323ep
