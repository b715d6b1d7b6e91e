#include "h323/signalling/Admission.h"

#include "h323/h225/Aliases.h"
#include "h323/ras/RasPDU.h"
#include "platform/Trace.h"

namespace h323 {

AdmissionResult RequestAdmission(H323Gatekeeper& gatekeeper, H323Gatekeeper::AdmissionInfo& info,
                                 const std::vector<std::string>& sourceAliases) {
  H323RasPDU pdu;
  unsigned seq = gatekeeper.GetNextSequenceNumber();
  auto& arq = pdu.BuildAdmissionRequest(seq);
  arq.callModel.ensure().set_direct();
  arq.endpointIdentifier = StringToIdentifier(gatekeeper.GetEndpointIdentifier());
  std::string gkId = gatekeeper.GetGatekeeperIdentifier();
  if (!gkId.empty()) arq.gatekeeperIdentifier = StringToIdentifier(gkId);
  if (!info.destinationAliases.empty()) arq.destinationInfo = MakeAliasList(info.destinationAliases);
  if (!info.destCallSignalAddress.IsEmpty()) info.destCallSignalAddress.SetPDU(arq.destCallSignalAddress.ensure());
  if (!sourceAliases.empty()) arq.srcInfo = MakeAliasList(sourceAliases);
  if (!info.srcCallSignalAddress.IsEmpty()) info.srcCallSignalAddress.SetPDU(arq.srcCallSignalAddress.ensure());
  arq.bandWidth = info.bandwidth;
  arq.callReferenceValue = info.callReference & 0x7fff;
  arq.conferenceID = info.conferenceId.size() == 16 ? info.conferenceId : std::string(16, '\0');
  arq.activeMC = false;
  arq.answerCall = info.answeringCall;
  arq.canMapAlias = true;
  arq.callIdentifier.ensure().guid = info.callIdentifier.size() == 16 ? info.callIdentifier : std::string(16, '\0');
  arq.willSupplyUUIEs = false;

  H323Transactor::Request request(seq, pdu);
  request.responseInfo = &info;
  AdmissionResult result;
  if (gatekeeper.MakeRequest(request)) {
    result.admitted = true;
    return result;
  }
  switch (request.responseResult) {
    case H323Transactor::RejectReceived:
      result.endReason = CallEndReasonFromAdmissionReject(request.rejectReason);
      QTRACE(2, "H225", "Admission rejected: " << request.rejectName);
      break;
    case H323Transactor::BadCryptoTokens:
      result.endReason = EndedBySecurityDenial;
      QTRACE(2, "H225", "Admission answer with a bad token");
      break;
    case H323Transactor::NoResponseReceived:
      // Not even the alternates answered: the registration is as good as lost, and its
      // recovery starts now rather than at the next keep-alive.
      result.endReason = EndedByGatekeeperUnreachable;
      QTRACE(2, "H225", "No admission answer from the gatekeeper");
      gatekeeper.OnGatekeeperUnreachable("admission request");
      break;
    default:
      result.endReason = EndedByGatekeeper;
      QTRACE(2, "H225", "No admission answer from the gatekeeper");
      break;
  }
  return result;
}

}  // namespace h323
