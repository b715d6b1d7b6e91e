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
  long calls = -1;        ///< exit once this many calls have ended; negative: no limit
  long answerAfter = -1;  ///< alert-with-media calls are answered this long after they came; negative: never
  std::string play;       ///< WAVE file sent in calls (once, then silence); empty: silence
  std::string record;     ///< WAVE file of what calls receive; empty: none
  std::string dtmf;       ///< tones sent once a call is established
  std::string transferTo; ///< number established calls are transferred to
  std::string codecs = "*";  ///< capability name patterns, comma separated, in order of preference
  bool fastStart = true;
  bool tunnelling = true;
  bool h245InSetup = false;  ///< calls made start H.245 in the Setup
  bool nat = false;  ///< ask the gatekeeper for NAT traversal and keep its connection
  bool echoCancellation = false;  ///< cancel the echo of what calls play in what they send
  bool noiseSuppression = false;  ///< suppress noise and even out the level of what calls send
};

/// Parses ARGV; false with ERROR; HELP set for --help.
bool ParseEpOptions(int argc, char** argv, EpOptions& options, std::string& error, bool& help);
const char* EpUsageText();

}  // namespace h323ep
