// CallEndReason: why a call ended, and how that maps to and from the Q.931 cause, the
// ReleaseCompleteReason of H.225.0 and the rejection reasons of admission.
#pragma once

#include <cstdint>
#include <string>

namespace h323 {

/// Why a call ended. The numeric values are stable: applications store and show them.
enum CallEndReason : unsigned {
  EndedByLocalUser,           ///< 0 cleared by the local user
  EndedByNoAccept,            ///< 1 the local endpoint did not accept the call
  EndedByAnswerDenied,        ///< 2 the local endpoint declined to answer
  EndedByRemoteUser,          ///< 3 cleared by the remote user
  EndedByRefusal,             ///< 4 the remote endpoint refused the call
  EndedByNoAnswer,            ///< 5 the remote endpoint did not answer in time
  EndedByCallerAbort,         ///< 6 the remote endpoint stopped calling
  EndedByTransportFail,       ///< 7 transport error
  EndedByConnectFail,         ///< 8 the transport connection could not be set up
  EndedByGatekeeper,          ///< 9 cleared by the gatekeeper
  EndedByNoUser,              ///< 10 user not found
  EndedByNoBandwidth,         ///< 11 not enough bandwidth
  EndedByCapabilityExchange,  ///< 12 no common capabilities
  EndedByCallForwarded,       ///< 13 call forwarded
  EndedBySecurityDenial,      ///< 14 security check failed
  EndedByLocalBusy,           ///< 15 local endpoint busy
  EndedByLocalCongestion,     ///< 16 local endpoint congested
  EndedByRemoteBusy,          ///< 17 remote endpoint busy
  EndedByRemoteCongestion,    ///< 18 remote endpoint congested
  EndedByUnreachable,         ///< 19 remote party unreachable
  EndedByNoEndPoint,          ///< 20 no endpoint at the remote party
  EndedByHostOffline,         ///< 21 remote host offline
  EndedByTemporaryFailure,    ///< 22 temporary failure
  EndedByQ931Cause,           ///< 23 a Q.931 cause without a code of its own
  EndedByDurationLimit,       ///< 24 the enforced duration limit was reached
  EndedByGatekeeperUnreachable,  ///< 25 the gatekeeper did not answer (admission unanswered)
  NumCallEndReasons
};

/// The name of REASON ("EndedByLocalUser", ...; "EndedBy?" for unknown values).
std::string CallEndReasonName(CallEndReason reason);

/// The end reason for a Release Complete received with Q.931 CAUSE (negative: no Cause
/// element) and ReleaseCompleteReason tag RC_REASON (negative: none). ESTABLISHED tells
/// whether the call was connected; ANSWERING whether this side is the called party.
/// facilityCallDeflection and the cause "redirection" read as forwarded in every state.
CallEndReason CallEndReasonFromRelease(int cause, int rcReason, bool established, bool answering);

/// The Q.931 cause sent in Release Complete when this side clears with REASON.
uint8_t Q931CauseFromCallEndReason(CallEndReason reason);

/// The end reason for an admission reject with AdmissionRejectReason tag TAG.
CallEndReason CallEndReasonFromAdmissionReject(unsigned tag);

}  // namespace h323
