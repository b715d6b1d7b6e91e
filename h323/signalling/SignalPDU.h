// H323SignalPDU: one H.225.0 call-signalling message, the Q.931 message with the
// H323-UserInformation it carries in its User-user element, and the TPKT framing of these
// messages on a call-signalling TCP connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "h323/asn/h225.h"
#include "h323/q931/Q931Message.h"
#include "h323/tpkt/Tpkt.h"
#include "h323/transport/TcpSocket.h"

namespace h323 {

/// The H.225.0 version this stack speaks (protocolIdentifier).
const per::ObjectId& H225ProtocolIdentifier();

class H323SignalPDU {
 public:
  H323SignalPDU() = default;

  /// Setup for call reference CALLREF with the 16-octet CALL_ID and CONFERENCE_ID; the
  /// caller fills the aliases and numbers.
  h225::Setup_UUIE& BuildSetup(uint16_t callRef, const std::string& callId, const std::string& conferenceId);
  /// Call Proceeding, Alerting, Connect as the called side of CALLREF.
  h225::CallProceeding_UUIE& BuildCallProceeding(uint16_t callRef, const std::string& callId);
  h225::Alerting_UUIE& BuildAlerting(uint16_t callRef, const std::string& callId);
  h225::Connect_UUIE& BuildConnect(uint16_t callRef, const std::string& callId, const std::string& conferenceId);
  /// Release Complete with Q.931 CAUSE; FROM_DESTINATION as for the side that sends it.
  h225::ReleaseComplete_UUIE& BuildReleaseComplete(uint16_t callRef, bool fromDestination, const std::string& callId,
                                                   uint8_t cause);
  /// Facility of CALLREF (reason transportedInformation; change it as needed); FROM_DESTINATION
  /// as for the side that sends it.
  h225::Facility_UUIE& BuildFacility(uint16_t callRef, bool fromDestination, const std::string& callId);
  /// Status answering a Status Enquiry, with our Q.931 call STATE.
  void BuildStatus(uint16_t callRef, bool fromDestination, const std::string& callId, uint8_t state);

  /// Decodes a whole message (Q.931 and, when present, its User-user element); false with
  /// ERROR when either is malformed.
  bool Decode(const std::vector<uint8_t>& data, std::string* error = nullptr);
  /// Encodes the message with its User-user element; empty when the user information does
  /// not encode.
  std::vector<uint8_t> Encode();

  /// True when the message carried H323-UserInformation (always after a Build...).
  bool HasUserInformation() const { return hasUU_; }

  q931::Message& GetQ931() { return q931_; }
  const q931::Message& GetQ931() const { return q931_; }
  h225::H323_UserInformation& GetUserInformation() { return uu_; }
  const h225::H323_UserInformation& GetUserInformation() const { return uu_; }
  /// The H323-UU-PDU body.
  const h225::H323_UU_PDU_h323_message_body& GetBody() const { return uu_.h323_uu_pdu.h323_message_body; }

  /// The name of the sending party: the Display element, else the first h323-ID of the
  /// source aliases of a Setup, else the calling number.
  std::string GetSourceName() const;
  /// The number of the sending party of a Setup: the Calling Party Number, else the first
  /// dialedDigits alias of the source aliases.
  std::string GetSourceNumber() const;
  /// The called number of a Setup: the Called Party Number, else the first dialedDigits
  /// destination alias, else the first destination alias.
  std::string GetDestinationNumber() const;

 private:
  h225::H323_UU_PDU_h323_message_body& Body(q931::MessageType type, uint16_t callRef, bool fromDestination);
  q931::Message q931_;
  h225::H323_UserInformation uu_;
  bool hasUU_ = false;
};

/// A byte stream over a connected TCP socket whose reads end when the socket is closed.
class SocketByteStream : public tpkt::ByteStream {
 public:
  explicit SocketByteStream(TcpSocket& socket) : socket_(socket) {}
  bool readExact(uint8_t* buf, size_t size) override { return socket_.ReadExact(buf, size); }
  bool writeAll(const uint8_t* data, size_t size) override { return socket_.Write(data, size); }

 private:
  TcpSocket& socket_;
};

}  // namespace h323
