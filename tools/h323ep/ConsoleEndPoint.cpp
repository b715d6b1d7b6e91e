#include "ConsoleEndPoint.h"

#include <algorithm>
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

h323::H323Connection::AnswerCallResponse ConsoleEndPoint::OnAnswerCall(h323::H323Connection& connection,
                                                                      const std::string& caller,
                                                                      const h323::H323SignalPDU&,
                                                                      h323::H323SignalPDU&) {
  std::string number = connection.GetRemotePartyNumber();
  PrintLine("incoming " + Word(number.empty() ? caller : number));
  switch (answer_) {
    case EpOptions::Answer::AlertWithMedia: return h323::H323Connection::AnswerCallAlertWithMedia;
    case EpOptions::Answer::Deny: return h323::H323Connection::AnswerCallDenied;
    default: return h323::H323Connection::AnswerCallNow;
  }
}

bool ConsoleEndPoint::OnAlerting(h323::H323Connection&, const h323::H323SignalPDU&, const std::string&) {
  PrintLine("alerting");
  return true;
}

void ConsoleEndPoint::OnConnectionEstablished(h323::H323Connection&, const std::string& token) {
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    established_[token] = std::chrono::steady_clock::now();
  }
  PrintLine("established " + Word(token));
}

void ConsoleEndPoint::OnConnectionCleared(h323::H323Connection& connection, const std::string& token) {
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    established_.erase(token);
    cleared_.push_back(token);
  }
  PrintLine("cleared " + std::to_string(static_cast<unsigned>(connection.GetCallEndReason())));
}

std::vector<std::string> ConsoleEndPoint::CallsEstablishedFor(long seconds) {
  std::lock_guard<std::mutex> lock(callsMutex_);
  std::vector<std::string> list;
  auto now = std::chrono::steady_clock::now();
  for (const auto& [token, at] : established_)
    if (now - at >= std::chrono::seconds(seconds)) list.push_back(token);
  return list;
}

bool ConsoleEndPoint::WasCleared(const std::string& token) {
  std::lock_guard<std::mutex> lock(callsMutex_);
  return std::find(cleared_.begin(), cleared_.end(), token) != cleared_.end();
}

}  // namespace h323ep
