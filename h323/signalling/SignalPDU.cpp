#include "h323/signalling/SignalPDU.h"

#include "h323/h225/Aliases.h"
#include "h323/per/Codec.h"

namespace h323 {

const per::ObjectId& H225ProtocolIdentifier() {
  static const per::ObjectId id{0, 0, 8, 2250, 0, 4};
  return id;
}

namespace {

void FillEndpointType(h225::EndpointType& type) {
  type.terminal.ensure();
  type.mc = false;
  type.undefinedNode = false;
}

void SetCallId(per::Optional<h225::CallIdentifier>& field, const std::string& callId) {
  field.ensure().guid = callId.size() == 16 ? callId : std::string(16, '\0');
}

}  // namespace

h225::H323_UU_PDU_h323_message_body& H323SignalPDU::Body(q931::MessageType type, uint16_t callRef,
                                                          bool fromDestination) {
  q931_ = q931::Message(type, callRef, fromDestination);
  uu_ = h225::H323_UserInformation();
  hasUU_ = true;
  uu_.h323_uu_pdu.h245Tunneling = false;
  return uu_.h323_uu_pdu.h323_message_body;
}

h225::Setup_UUIE& H323SignalPDU::BuildSetup(uint16_t callRef, const std::string& callId,
                                             const std::string& conferenceId) {
  auto& setup = Body(q931::MessageType::Setup, callRef, false).set_setup();
  q931_.setBearerSpeech();
  setup.protocolIdentifier = H225ProtocolIdentifier();
  FillEndpointType(setup.sourceInfo);
  setup.activeMC = false;
  setup.conferenceID = conferenceId.size() == 16 ? conferenceId : std::string(16, '\0');
  setup.conferenceGoal.set_create();
  setup.callType.set_pointToPoint();
  SetCallId(setup.callIdentifier, callId);
  setup.mediaWaitForConnect = false;
  setup.canOverlapSend = false;
  setup.multipleCalls = false;
  setup.maintainConnection = false;
  return setup;
}

h225::CallProceeding_UUIE& H323SignalPDU::BuildCallProceeding(uint16_t callRef, const std::string& callId) {
  auto& body = Body(q931::MessageType::CallProceeding, callRef, true).set_callProceeding();
  body.protocolIdentifier = H225ProtocolIdentifier();
  FillEndpointType(body.destinationInfo);
  SetCallId(body.callIdentifier, callId);
  body.multipleCalls = false;
  body.maintainConnection = false;
  return body;
}

h225::Alerting_UUIE& H323SignalPDU::BuildAlerting(uint16_t callRef, const std::string& callId) {
  auto& body = Body(q931::MessageType::Alerting, callRef, true).set_alerting();
  body.protocolIdentifier = H225ProtocolIdentifier();
  FillEndpointType(body.destinationInfo);
  SetCallId(body.callIdentifier, callId);
  body.multipleCalls = false;
  body.maintainConnection = false;
  return body;
}

h225::Connect_UUIE& H323SignalPDU::BuildConnect(uint16_t callRef, const std::string& callId,
                                                 const std::string& conferenceId) {
  auto& body = Body(q931::MessageType::Connect, callRef, true).set_connect();
  body.protocolIdentifier = H225ProtocolIdentifier();
  FillEndpointType(body.destinationInfo);
  body.conferenceID = conferenceId.size() == 16 ? conferenceId : std::string(16, '\0');
  SetCallId(body.callIdentifier, callId);
  body.multipleCalls = false;
  body.maintainConnection = false;
  return body;
}

h225::ReleaseComplete_UUIE& H323SignalPDU::BuildReleaseComplete(uint16_t callRef, bool fromDestination,
                                                                 const std::string& callId, uint8_t cause) {
  auto& body = Body(q931::MessageType::ReleaseComplete, callRef, fromDestination).set_releaseComplete();
  body.protocolIdentifier = H225ProtocolIdentifier();
  SetCallId(body.callIdentifier, callId);
  q931::Cause c;
  c.value = cause;
  c.location = 0;
  q931_.setCause(c);
  return body;
}

h225::Facility_UUIE& H323SignalPDU::BuildFacility(uint16_t callRef, bool fromDestination, const std::string& callId) {
  auto& body = Body(q931::MessageType::Facility, callRef, fromDestination).set_facility();
  body.protocolIdentifier = H225ProtocolIdentifier();
  body.reason.set_transportedInformation();
  SetCallId(body.callIdentifier, callId);
  body.multipleCalls = false;
  body.maintainConnection = false;
  return body;
}

void H323SignalPDU::BuildStatus(uint16_t callRef, bool fromDestination, const std::string& callId, uint8_t state) {
  auto& body = Body(q931::MessageType::Status, callRef, fromDestination).set_status();
  body.protocolIdentifier = H225ProtocolIdentifier();
  body.callIdentifier.guid = callId.size() == 16 ? callId : std::string(16, '\0');
  q931::Cause c;
  c.value = 30;  // response to status enquiry
  q931_.setCause(c);
  q931_.setCallState(state);
}

bool H323SignalPDU::Decode(const std::vector<uint8_t>& data, std::string* error) {
  hasUU_ = false;
  uu_ = h225::H323_UserInformation();
  if (!q931_.decode(data, error)) return false;
  auto uu = q931_.userUser();
  if (!uu) return true;
  if (q931_.userUserProtocol() != q931::kUserUserProtocol) return true;
  if (!per::decode(uu_, *uu, error)) return false;
  hasUU_ = true;
  return true;
}

std::vector<uint8_t> H323SignalPDU::Encode() {
  if (hasUU_) {
    std::vector<uint8_t> encoded;
    if (!per::encode(uu_, encoded)) return {};
    q931_.setUserUser(encoded);
  }
  return q931_.encode();
}

std::string H323SignalPDU::GetSourceName() const {
  if (auto display = q931_.display(); display && !display->empty()) return *display;
  if (const auto* setup = GetBody().if_setup(); setup && hasUU_ && setup->sourceAddress) {
    for (const auto& a : *setup->sourceAddress)
      if (a.is_h323_ID()) return AliasToString(a);
  }
  return GetSourceNumber();
}

std::string H323SignalPDU::GetSourceNumber() const {
  if (auto n = q931_.partyNumber(q931::ie::CallingPartyNumber); n && !n->digits.empty()) return n->digits;
  if (const auto* setup = GetBody().if_setup(); setup && hasUU_ && setup->sourceAddress) {
    for (const auto& a : *setup->sourceAddress)
      if (a.is_dialedDigits()) return AliasToString(a);
  }
  return {};
}

std::string H323SignalPDU::GetDestinationNumber() const {
  if (auto n = q931_.partyNumber(q931::ie::CalledPartyNumber); n && !n->digits.empty()) return n->digits;
  if (const auto* setup = GetBody().if_setup(); setup && hasUU_ && setup->destinationAddress) {
    for (const auto& a : *setup->destinationAddress)
      if (a.is_dialedDigits()) return AliasToString(a);
    if (!setup->destinationAddress->empty()) return AliasToString(setup->destinationAddress->front());
  }
  return {};
}

}  // namespace h323
