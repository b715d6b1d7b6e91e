// H323RasPDU: one RAS message with the authenticators that sign it when it is encoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "h323/asn/h225.h"
#include "h323/h235/H235Authenticator.h"

namespace h323 {

/// The H.225.0 protocol identifier this stack sends (version 4).
const per::ObjectId& H225ProtocolID();

class H323RasPDU {
 public:
  H323RasPDU() = default;
  explicit H323RasPDU(const H235Authenticators& auth) : authenticators_(auth) {}

  /// The message itself.
  h225::RasMessage& GetPDU() { return pdu_; }
  const h225::RasMessage& GetPDU() const { return pdu_; }
  /// The kind of message (h225::RasMessage::e_...).
  unsigned GetTag() const { return pdu_.which(); }
  /// Name of the kind, e.g. "registrationRequest".
  std::string GetTagName() const { return pdu_.alternativeName(); }
  /// The requestSeqNum of the message (0 for kinds without one).
  unsigned GetSequenceNumber() const;

  /// The authenticators applied on encoding.
  const H235Authenticators& GetAuthenticators() const { return authenticators_; }
  void SetAuthenticators(const H235Authenticators& auth) { authenticators_ = auth; }

  /// Adds the tokens (LOCAL_ID our alias, REMOTE_ID the gatekeeper) and encodes the message
  /// into OUT; false when it cannot be encoded (ERROR says why).
  bool Encode(std::vector<uint8_t>& out, const std::string& localId, const std::string& remoteId,
              std::string* error = nullptr) const;

  // Builders: each selects the message kind, sets requestSeqNum and the fixed fields.
  h225::GatekeeperRequest& BuildGatekeeperRequest(unsigned seqNum);
  h225::RegistrationRequest& BuildRegistrationRequest(unsigned seqNum);
  h225::UnregistrationRequest& BuildUnregistrationRequest(unsigned seqNum);
  h225::UnregistrationConfirm& BuildUnregistrationConfirm(unsigned seqNum);
  h225::AdmissionRequest& BuildAdmissionRequest(unsigned seqNum);
  h225::DisengageRequest& BuildDisengageRequest(unsigned seqNum);
  h225::LocationRequest& BuildLocationRequest(unsigned seqNum);
  h225::InfoRequestResponse& BuildInfoRequestResponse(unsigned seqNum);
  h225::ServiceControlResponse& BuildServiceControlResponse(unsigned seqNum);
  h225::UnknownMessageResponse& BuildUnknownMessageResponse(unsigned seqNum);

 private:
  h225::RasMessage pdu_;
  H235Authenticators authenticators_;
};

/// The requestSeqNum of any RAS message (0 for kinds without one).
unsigned RasSequenceNumber(const h225::RasMessage& msg);
/// Fills the vendor identification of this stack.
void SetVendorIdentifier(h225::VendorIdentifier& vendor);
/// Fills an endpoint type: a terminal of this stack's vendor.
void SetTerminalType(h225::EndpointType& type);

}  // namespace h323
