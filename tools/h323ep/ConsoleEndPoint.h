// ConsoleEndPoint: the endpoint of h323ep; prints one line per event on stdout.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "EpOptions.h"
#include "h323/endpoint/EndPoint.h"

namespace h323ep {

class ConsoleEndPoint : public h323::H323EndPoint {
 public:
  ~ConsoleEndPoint() override { ShutDown(); }

  void OnRegistrationConfirm(const std::string& gatekeeperId, const std::string& endpointId) override;
  void OnRegistrationReject(unsigned reason, const std::string& text) override;
  void OnUnregistered(unsigned reason) override;
  void OnCallCreditServiceControl(const std::string& amount, bool mode, unsigned durationLimit) override;
  void OnGatekeeperNATDetect(const std::string& publicAddress, const std::string& gkIdentifier,
                             const h323::H323TransportAddress& gkRouteAddress) override;

  h323::H323Connection::AnswerCallResponse OnAnswerCall(h323::H323Connection& connection, const std::string& caller,
                                                        const h323::H323SignalPDU& setup,
                                                        h323::H323SignalPDU& connect) override;
  bool OnAlerting(h323::H323Connection& connection, const h323::H323SignalPDU& alerting,
                  const std::string& user) override;
  void OnConnectionEstablished(h323::H323Connection& connection, const std::string& token) override;
  void OnConnectionCleared(h323::H323Connection& connection, const std::string& token) override;

  /// How incoming calls are answered.
  void SetAnswer(EpOptions::Answer answer) { answer_ = answer; }
  /// Tokens of the calls established at least SECONDS ago.
  std::vector<std::string> CallsEstablishedFor(long seconds);
  /// True once the call TOKEN has been cleared.
  bool WasCleared(const std::string& token);

 private:
  EpOptions::Answer answer_ = EpOptions::Answer::Now;
  std::mutex callsMutex_;
  std::map<std::string, std::chrono::steady_clock::time_point> established_;
  std::vector<std::string> cleared_;
};

/// Writes LINE and a newline to stdout at once (lines from several threads never mix).
void PrintLine(const std::string& line);

}  // namespace h323ep
