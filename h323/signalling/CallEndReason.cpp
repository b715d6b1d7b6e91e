#include "h323/signalling/CallEndReason.h"

#include "h323/asn/h225.h"

namespace h323 {

std::string CallEndReasonName(CallEndReason reason) {
  static const char* const kNames[NumCallEndReasons] = {
      "EndedByLocalUser",        "EndedByNoAccept",        "EndedByAnswerDenied",       "EndedByRemoteUser",
      "EndedByRefusal",          "EndedByNoAnswer",        "EndedByCallerAbort",        "EndedByTransportFail",
      "EndedByConnectFail",      "EndedByGatekeeper",      "EndedByNoUser",             "EndedByNoBandwidth",
      "EndedByCapabilityExchange", "EndedByCallForwarded", "EndedBySecurityDenial",     "EndedByLocalBusy",
      "EndedByLocalCongestion",  "EndedByRemoteBusy",      "EndedByRemoteCongestion",   "EndedByUnreachable",
      "EndedByNoEndPoint",       "EndedByHostOffline",     "EndedByTemporaryFailure",   "EndedByQ931Cause",
      "EndedByDurationLimit",    "EndedByGatekeeperUnreachable"};
  return reason < NumCallEndReasons ? kNames[reason] : "EndedBy?";
}

namespace {

// Q.931 cause values used here.
enum : int {
  kUnallocatedNumber = 1,
  kNoRouteToNetwork = 2,
  kNoRouteToDestination = 3,
  kNormalCallClearing = 16,
  kUserBusy = 17,
  kNoResponse = 18,
  kNoAnswer = 19,
  kSubscriberAbsent = 20,
  kCallRejected = 21,
  kNumberChanged = 22,
  kRedirection = 23,
  kDestinationOutOfOrder = 27,
  kInvalidNumberFormat = 28,
  kNormalUnspecified = 31,
  kNoCircuitChannelAvailable = 34,
  kNetworkOutOfOrder = 38,
  kTemporaryFailure = 41,
  kCongestion = 42,
  kResourceUnavailable = 47,
  kBearerCapNotAvailable = 58,
  kIncompatibleDestination = 88,
  kInvalidMessage = 95,
  kProtocolError = 111,
};

CallEndReason FromReleaseCompleteReason(int tag) {
  using R = h225::ReleaseCompleteReason;
  switch (tag) {
    case R::e_noBandwidth: return EndedByNoBandwidth;
    case R::e_gatekeeperResources:
    case R::e_gatewayResources: return EndedByRemoteCongestion;
    case R::e_unreachableDestination:
    case R::e_unreachableGatekeeper: return EndedByUnreachable;
    case R::e_destinationRejection: return EndedByRefusal;
    case R::e_noPermission:
    case R::e_securityDenied:
    case R::e_securityError: return EndedBySecurityDenial;
    case R::e_adaptiveBusy:
    case R::e_inConf: return EndedByRemoteBusy;
    case R::e_calledPartyNotRegistered:
    case R::e_badFormatAddress: return EndedByNoUser;
    case R::e_facilityCallDeflection: return EndedByCallForwarded;
    case R::e_callerNotRegistered: return EndedByGatekeeper;
    default: return EndedByRemoteUser;
  }
}

}  // namespace

CallEndReason CallEndReasonFromRelease(int cause, int rcReason, bool established, bool answering) {
  // A peer that followed our forwarding (call deflection) may say so with the reason alone,
  // without a Cause element: the call was forwarded, not given up, before or after Connect.
  if (rcReason == h225::ReleaseCompleteReason::e_facilityCallDeflection) return EndedByCallForwarded;
  // A caller that gives up before we answered "stopped calling", whatever cause it gives.
  // A caller that found no codec in common says so with its cause, before or after Connect,
  // and so does a caller that went on to the party we forwarded the ringing call to.
  if (answering && !established && cause != kIncompatibleDestination && cause != kBearerCapNotAvailable &&
      cause != kRedirection)
    return EndedByCallerAbort;
  if (cause < 0) {
    if (rcReason >= 0) return FromReleaseCompleteReason(rcReason);
    return EndedByRemoteUser;
  }
  switch (cause) {
    case kNormalCallClearing:
    case kNormalUnspecified:
      // Some peers say "normal clearing" with a reason that tells more.
      return rcReason >= 0 ? FromReleaseCompleteReason(rcReason) : EndedByRemoteUser;
    case kUserBusy: return EndedByRemoteBusy;
    case kNoResponse:
    case kNoAnswer: return EndedByNoAnswer;
    case kCallRejected: return EndedByRefusal;
    case kUnallocatedNumber:
    case kNumberChanged:
    case kInvalidNumberFormat: return EndedByNoUser;
    case kNoRouteToNetwork:
    case kNoRouteToDestination:
    case kNetworkOutOfOrder: return EndedByUnreachable;
    case kSubscriberAbsent:
    case kDestinationOutOfOrder: return EndedByHostOffline;
    case kRedirection: return EndedByCallForwarded;
    case kNoCircuitChannelAvailable:
    case kCongestion:
    case kResourceUnavailable: return EndedByRemoteCongestion;
    case kTemporaryFailure: return EndedByTemporaryFailure;
    case kBearerCapNotAvailable:
    case kIncompatibleDestination: return EndedByCapabilityExchange;
    default: return EndedByQ931Cause;
  }
}

uint8_t Q931CauseFromCallEndReason(CallEndReason reason) {
  switch (reason) {
    case EndedByNoAccept:
    case EndedByAnswerDenied:
    case EndedBySecurityDenial: return kCallRejected;
    case EndedByNoAnswer: return kNoAnswer;
    case EndedByTransportFail: return kProtocolError;
    case EndedByCapabilityExchange: return kIncompatibleDestination;
    case EndedByNoUser: return kUnallocatedNumber;
    case EndedByNoBandwidth:
    case EndedByLocalCongestion:
    case EndedByRemoteCongestion: return kNoCircuitChannelAvailable;
    case EndedByLocalBusy:
    case EndedByRemoteBusy: return kUserBusy;
    case EndedByUnreachable: return kNoRouteToDestination;
    case EndedByNoEndPoint: return kNoResponse;
    case EndedByHostOffline: return kSubscriberAbsent;
    case EndedByTemporaryFailure:
    case EndedByGatekeeperUnreachable:
    case EndedByConnectFail: return kTemporaryFailure;
    case EndedByCallForwarded: return kRedirection;
    default: return kNormalCallClearing;
  }
}

CallEndReason CallEndReasonFromAdmissionReject(unsigned tag) {
  using A = h225::AdmissionRejectReason;
  switch (tag) {
    case A::e_calledPartyNotRegistered:
    case A::e_incompleteAddress:
    case A::e_aliasesInconsistent:
    case A::e_unallocatedNumber: return EndedByNoUser;
    case A::e_noRouteToDestination: return EndedByUnreachable;
    case A::e_invalidPermission:
    case A::e_securityDenial:
    case A::e_securityError:
    case A::e_securityDHmismatch: return EndedBySecurityDenial;
    case A::e_requestDenied: return EndedByNoBandwidth;
    case A::e_resourceUnavailable:
    case A::e_exceedsCallCapacity: return EndedByRemoteCongestion;
    default: return EndedByGatekeeper;
  }
}

}  // namespace h323
