// ConsoleEndPoint: the endpoint of h323ep; prints one line per event on stdout.
#pragma once

#include <string>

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
};

/// Writes LINE and a newline to stdout at once (lines from several threads never mix).
void PrintLine(const std::string& line);

}  // namespace h323ep
