#include "ConsoleEndPoint.h"

#include <cstdio>
#include <mutex>

namespace h323ep {

namespace {
std::mutex outMutex;

// Words from the network go out as one token: spaces and control characters become "_".
std::string Word(const std::string& s) {
  if (s.empty()) return "-";
  std::string w = s;
  for (char& c : w)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) c = '_';
  return w;
}
}  // namespace

void PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(outMutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void ConsoleEndPoint::OnRegistrationConfirm(const std::string& gatekeeperId, const std::string& endpointId) {
  PrintLine("registered " + Word(gatekeeperId) + " " + Word(endpointId));
}

void ConsoleEndPoint::OnRegistrationReject(unsigned, const std::string& text) { PrintLine("rejected " + Word(text)); }

void ConsoleEndPoint::OnUnregistered(unsigned) { PrintLine("unregistered"); }

void ConsoleEndPoint::OnCallCreditServiceControl(const std::string& amount, bool mode, unsigned durationLimit) {
  PrintLine("credit " + Word(amount) + " " + (mode ? "credit" : "debit") + " " + std::to_string(durationLimit));
}

void ConsoleEndPoint::OnGatekeeperNATDetect(const std::string& publicAddress, const std::string&,
                                            const h323::H323TransportAddress&) {
  PrintLine("nat " + Word(publicAddress));
}

}  // namespace h323ep
