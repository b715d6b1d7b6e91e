#include "h323/ras/RasPDU.h"

#include "h323/per/Codec.h"

namespace h323 {

const per::ObjectId& H225ProtocolID() {
  static const per::ObjectId id{0, 0, 8, 2250, 0, 4};
  return id;
}

unsigned RasSequenceNumber(const h225::RasMessage& m) {
  using M = h225::RasMessage;
#define QV_SEQ(tag, field) \
  case M::tag:             \
    return static_cast<unsigned>(m.field().requestSeqNum)
  switch (m.which()) {
    QV_SEQ(e_gatekeeperRequest, gatekeeperRequest);
    QV_SEQ(e_gatekeeperConfirm, gatekeeperConfirm);
    QV_SEQ(e_gatekeeperReject, gatekeeperReject);
    QV_SEQ(e_registrationRequest, registrationRequest);
    QV_SEQ(e_registrationConfirm, registrationConfirm);
    QV_SEQ(e_registrationReject, registrationReject);
    QV_SEQ(e_unregistrationRequest, unregistrationRequest);
    QV_SEQ(e_unregistrationConfirm, unregistrationConfirm);
    QV_SEQ(e_unregistrationReject, unregistrationReject);
    QV_SEQ(e_admissionRequest, admissionRequest);
    QV_SEQ(e_admissionConfirm, admissionConfirm);
    QV_SEQ(e_admissionReject, admissionReject);
    QV_SEQ(e_bandwidthRequest, bandwidthRequest);
    QV_SEQ(e_bandwidthConfirm, bandwidthConfirm);
    QV_SEQ(e_bandwidthReject, bandwidthReject);
    QV_SEQ(e_disengageRequest, disengageRequest);
    QV_SEQ(e_disengageConfirm, disengageConfirm);
    QV_SEQ(e_disengageReject, disengageReject);
    QV_SEQ(e_locationRequest, locationRequest);
    QV_SEQ(e_locationConfirm, locationConfirm);
    QV_SEQ(e_locationReject, locationReject);
    QV_SEQ(e_infoRequest, infoRequest);
    QV_SEQ(e_infoRequestResponse, infoRequestResponse);
    QV_SEQ(e_nonStandardMessage, nonStandardMessage);
    QV_SEQ(e_unknownMessageResponse, unknownMessageResponse);
    QV_SEQ(e_requestInProgress, requestInProgress);
    QV_SEQ(e_resourcesAvailableIndicate, resourcesAvailableIndicate);
    QV_SEQ(e_resourcesAvailableConfirm, resourcesAvailableConfirm);
    QV_SEQ(e_infoRequestAck, infoRequestAck);
    QV_SEQ(e_infoRequestNak, infoRequestNak);
    QV_SEQ(e_serviceControlIndication, serviceControlIndication);
    QV_SEQ(e_serviceControlResponse, serviceControlResponse);
    default:
      return 0;
  }
#undef QV_SEQ
}

unsigned H323RasPDU::GetSequenceNumber() const { return RasSequenceNumber(pdu_); }

bool H323RasPDU::Encode(std::vector<uint8_t>& out, const std::string& localId, const std::string& remoteId,
                        std::string* error) const {
  if (authenticators_.IsEmpty()) return per::encode(pdu_, out, error);
  // Tokens are made fresh for every transmission (time stamps), on a copy of the message.
  h225::RasMessage signedPdu = pdu_;
  authenticators_.PrepareTokens(signedPdu, localId, remoteId);
  if (!per::encode(signedPdu, out, error)) return false;
  authenticators_.Finalise(out);
  return true;
}

void SetVendorIdentifier(h225::VendorIdentifier& vendor) {
  vendor.vendor.t35CountryCode = 181;  // United States, the usual choice without an own code
  vendor.vendor.t35Extension = 0;
  vendor.vendor.manufacturerCode = 0x5156;
  vendor.productId = std::string("Quorvel");
  vendor.versionId = std::string("1.0");
}

void SetTerminalType(h225::EndpointType& type) {
  SetVendorIdentifier(type.vendor.ensure());
  type.terminal.ensure();
  type.mc = false;
  type.undefinedNode = false;
}

h225::GatekeeperRequest& H323RasPDU::BuildGatekeeperRequest(unsigned seqNum) {
  auto& grq = pdu_.set_gatekeeperRequest();
  grq.requestSeqNum = seqNum;
  grq.protocolIdentifier = H225ProtocolID();
  SetTerminalType(grq.endpointType);
  grq.supportsAltGK.ensure();
  return grq;
}

h225::RegistrationRequest& H323RasPDU::BuildRegistrationRequest(unsigned seqNum) {
  auto& rrq = pdu_.set_registrationRequest();
  rrq.requestSeqNum = seqNum;
  rrq.protocolIdentifier = H225ProtocolID();
  SetTerminalType(rrq.terminalType);
  SetVendorIdentifier(rrq.endpointVendor);
  return rrq;
}

h225::UnregistrationRequest& H323RasPDU::BuildUnregistrationRequest(unsigned seqNum) {
  auto& urq = pdu_.set_unregistrationRequest();
  urq.requestSeqNum = seqNum;
  return urq;
}

h225::UnregistrationConfirm& H323RasPDU::BuildUnregistrationConfirm(unsigned seqNum) {
  auto& ucf = pdu_.set_unregistrationConfirm();
  ucf.requestSeqNum = seqNum;
  return ucf;
}

h225::AdmissionRequest& H323RasPDU::BuildAdmissionRequest(unsigned seqNum) {
  auto& arq = pdu_.set_admissionRequest();
  arq.requestSeqNum = seqNum;
  arq.callType.set_pointToPoint();
  return arq;
}

h225::DisengageRequest& H323RasPDU::BuildDisengageRequest(unsigned seqNum) {
  auto& drq = pdu_.set_disengageRequest();
  drq.requestSeqNum = seqNum;
  drq.disengageReason.set_normalDrop();
  return drq;
}

h225::LocationRequest& H323RasPDU::BuildLocationRequest(unsigned seqNum) {
  auto& lrq = pdu_.set_locationRequest();
  lrq.requestSeqNum = seqNum;
  return lrq;
}

h225::InfoRequestResponse& H323RasPDU::BuildInfoRequestResponse(unsigned seqNum) {
  auto& irr = pdu_.set_infoRequestResponse();
  irr.requestSeqNum = seqNum;
  SetTerminalType(irr.endpointType);
  return irr;
}

h225::ServiceControlResponse& H323RasPDU::BuildServiceControlResponse(unsigned seqNum) {
  auto& scr = pdu_.set_serviceControlResponse();
  scr.requestSeqNum = seqNum;
  return scr;
}

h225::UnknownMessageResponse& H323RasPDU::BuildUnknownMessageResponse(unsigned seqNum) {
  auto& umr = pdu_.set_unknownMessageResponse();
  umr.requestSeqNum = seqNum;
  return umr;
}

}  // namespace h323
