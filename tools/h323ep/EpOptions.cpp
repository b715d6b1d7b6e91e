#include "EpOptions.h"

namespace h323ep {

namespace {
bool Number(const std::string& s, unsigned long max, unsigned long& v) {
  if (s.empty() || s.size() > 10) return false;
  unsigned long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (n > max) return false;
  v = n;
  return true;
}
}  // namespace

const char* EpUsageText() {
  return "usage: h323ep [options]\n"
         "  --gatekeeper HOST[:PORT]  register with this gatekeeper (port 1719 by default)\n"
         "  --user ALIAS              user name (alias) to register\n"
         "  --password PW             gatekeeper password (\"-\": read it from the first line of stdin)\n"
         "  --listen PORT             call-signalling port (default 1720; 0: any free port)\n"
         "  --ttl SECONDS             registration time-to-live asked for (default 300)\n"
         "  --trace FILE              trace file\n"
         "  --trace-level N           trace level 1..6 (default 3)\n"
         "  --duration SECONDS        exit after this time (default: until interrupted)\n"
         "  --call PARTY              call this number (through the gatekeeper) or ALIAS@HOST[:PORT];\n"
         "                            exit once the call has ended\n"
         "  --answer MODE             incoming calls: now (default), alert-with-media, deny\n"
         "  --hangup-after SECONDS    hang up calls this long after they are established\n"
         "  --calls N                 exit once N calls have ended\n"
         "  --answer-after SECONDS    answer alert-with-media calls this long after they came\n"
         "  --play FILE.wav           send this file in calls (8 or 16 kHz 16-bit mono; once, then silence)\n"
         "  --record FILE.wav         write what calls receive to this file (16-bit mono, at the rate of\n"
         "                            the first call: 16 kHz for G.722, else 8 kHz)\n"
         "  --dtmf DIGITS             send these tones once a call is established (0-9 * # A-D !)\n"
         "  --transfer-to NUMBER      transfer established calls to this number\n"
         "  --codecs LIST             codecs offered, comma-separated name patterns (default *)\n"
         "  --fast-start on|off       offer and accept fast start (default on)\n"
         "  --tunnel on|off           tunnel H.245 in call signalling (default on)\n"
         "  --h245-in-setup on|off    calls made start H.245 in the Setup, beside the fast start offer\n"
         "                            (default off)\n"
         "  --nat on|off              NAT traversal: ask the gatekeeper for it and keep a connection to it\n"
         "                            open for incoming calls (default off)\n"
         "  --echo-cancellation on|off  cancel the echo of what a call plays in what it sends (default off)\n"
         "  --noise-suppression on|off  suppress noise in what a call sends and even out its level (default off)\n"
         "Prints one line per event: registered GKID EPID | rejected REASON | unregistered |\n"
         "  credit AMOUNT MODE LIMIT | nat ADDRESS | incoming PARTY | alerting |\n"
         "  established TOKEN | dtmf DIGIT | quality MOS LOSS JITTER RTT | cleared REASONCODE\n"
         "  (quality: every 5 s of an established call and when it ends; MOS estimate 1-4.5, packet\n"
         "  loss of the worse direction in percent, jitter and round trip in ms; \"-\" while unknown)\n";
}

bool ParseEpOptions(int argc, char** argv, EpOptions& o, std::string& error, bool& help) {
  help = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      return true;
    }
    if (i + 1 >= argc) {
      error = "missing value after " + arg;
      return false;
    }
    std::string value = argv[++i];
    unsigned long n = 0;
    if (arg == "--gatekeeper") {
      o.gatekeeper = value;
    } else if (arg == "--user") {
      o.user = value;
    } else if (arg == "--password") {
      o.passwordFromStdin = value == "-";
      o.password = o.passwordFromStdin ? std::string() : value;
    } else if (arg == "--listen") {
      if (!Number(value, 65535, n)) {
        error = "--listen needs a port number";
        return false;
      }
      o.listenPort = static_cast<unsigned>(n);
    } else if (arg == "--ttl") {
      if (!Number(value, 86400, n)) {
        error = "--ttl needs 0..86400 seconds";
        return false;
      }
      o.ttl = static_cast<unsigned>(n);
    } else if (arg == "--trace") {
      o.traceFile = value;
    } else if (arg == "--trace-level") {
      if (!Number(value, 6, n)) {
        error = "--trace-level needs 0..6";
        return false;
      }
      o.traceLevel = static_cast<int>(n);
    } else if (arg == "--duration") {
      if (!Number(value, 31536000, n)) {
        error = "--duration needs a number of seconds";
        return false;
      }
      o.duration = static_cast<long>(n);
    } else if (arg == "--call") {
      if (value.empty()) {
        error = "--call needs a party";
        return false;
      }
      o.call = value;
    } else if (arg == "--answer") {
      if (value == "now")
        o.answer = EpOptions::Answer::Now;
      else if (value == "alert-with-media")
        o.answer = EpOptions::Answer::AlertWithMedia;
      else if (value == "deny")
        o.answer = EpOptions::Answer::Deny;
      else {
        error = "--answer needs now, alert-with-media or deny";
        return false;
      }
    } else if (arg == "--hangup-after") {
      if (!Number(value, 31536000, n)) {
        error = "--hangup-after needs a number of seconds";
        return false;
      }
      o.hangupAfter = static_cast<long>(n);
    } else if (arg == "--calls") {
      if (!Number(value, 1000000000, n) || n == 0) {
        error = "--calls needs a positive number";
        return false;
      }
      o.calls = static_cast<long>(n);
    } else if (arg == "--answer-after") {
      if (!Number(value, 31536000, n)) {
        error = "--answer-after needs a number of seconds";
        return false;
      }
      o.answerAfter = static_cast<long>(n);
    } else if (arg == "--play") {
      o.play = value;
    } else if (arg == "--record") {
      o.record = value;
    } else if (arg == "--dtmf") {
      for (char c : value) {
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D') || c == '!')) {
          error = "--dtmf takes 0-9 * # A-D !";
          return false;
        }
      }
      o.dtmf = value;
    } else if (arg == "--transfer-to") {
      if (value.empty()) {
        error = "--transfer-to needs a number";
        return false;
      }
      o.transferTo = value;
    } else if (arg == "--codecs") {
      if (value.empty()) {
        error = "--codecs needs a list";
        return false;
      }
      o.codecs = value;
    } else if (arg == "--fast-start" || arg == "--tunnel" || arg == "--h245-in-setup" || arg == "--nat" ||
               arg == "--echo-cancellation" || arg == "--noise-suppression") {
      if (value != "on" && value != "off") {
        error = arg + " needs on or off";
        return false;
      }
      bool& flag = arg == "--fast-start"          ? o.fastStart
                   : arg == "--tunnel"            ? o.tunnelling
                   : arg == "--h245-in-setup"     ? o.h245InSetup
                   : arg == "--nat"               ? o.nat
                   : arg == "--echo-cancellation" ? o.echoCancellation
                                                  : o.noiseSuppression;
      flag = value == "on";
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  if (!o.gatekeeper.empty() && o.user.empty()) {
    error = "--gatekeeper needs --user";
    return false;
  }
  return true;
}

}  // namespace h323ep
