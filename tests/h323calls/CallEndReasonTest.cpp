// End reasons from what the peer, the gatekeeper or the transport says, and the cause we send.

#include <gtest/gtest.h>

#include "h323/asn/h225.h"
#include "h323/signalling/CallEndReason.h"

using namespace h323;

TEST(CallEndReason, CodesAreStable) {
  EXPECT_EQ(EndedByLocalUser, 0u);
  EXPECT_EQ(EndedByAnswerDenied, 2u);
  EXPECT_EQ(EndedByCallForwarded, 13u);
  EXPECT_EQ(EndedByDurationLimit, 24u);
  EXPECT_EQ(EndedByGatekeeperUnreachable, 25u);
  EXPECT_EQ(NumCallEndReasons, 26u);
  EXPECT_EQ(CallEndReasonName(EndedByGatekeeperUnreachable), "EndedByGatekeeperUnreachable");
  EXPECT_EQ(CallEndReasonName(EndedByRemoteBusy), "EndedByRemoteBusy");
  EXPECT_EQ(CallEndReasonName(static_cast<CallEndReason>(99)), "EndedBy?");
}

TEST(CallEndReason, FromReleaseCompleteOfTheCalledParty) {
  using R = h225::ReleaseCompleteReason;
  struct Case {
    int cause, rcReason;
    bool established;
    CallEndReason expected;
  } cases[] = {
      {16, -1, true, EndedByRemoteUser},
      {16, -1, false, EndedByRemoteUser},
      {-1, -1, true, EndedByRemoteUser},
      {17, -1, false, EndedByRemoteBusy},
      {18, -1, false, EndedByNoAnswer},
      {19, -1, false, EndedByNoAnswer},
      {21, -1, false, EndedByRefusal},
      {1, -1, false, EndedByNoUser},
      {3, -1, false, EndedByUnreachable},
      {20, -1, false, EndedByHostOffline},
      {27, -1, false, EndedByHostOffline},
      {34, -1, false, EndedByRemoteCongestion},
      {41, -1, false, EndedByTemporaryFailure},
      {88, -1, false, EndedByCapabilityExchange},
      {102, -1, false, EndedByQ931Cause},
      {-1, R::e_destinationRejection, false, EndedByRefusal},
      {-1, R::e_calledPartyNotRegistered, false, EndedByNoUser},
      {-1, R::e_adaptiveBusy, false, EndedByRemoteBusy},
      {-1, R::e_securityDenied, false, EndedBySecurityDenial},
      {16, R::e_facilityCallDeflection, false, EndedByCallForwarded},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CallEndReasonFromRelease(c.cause, c.rcReason, c.established, false), c.expected)
        << "cause " << c.cause << " reason " << c.rcReason;
}

TEST(CallEndReason, CallerGivingUpBeforeAnswerIsCallerAbort) {
  EXPECT_EQ(CallEndReasonFromRelease(16, -1, false, true), EndedByCallerAbort);
  EXPECT_EQ(CallEndReasonFromRelease(19, -1, false, true), EndedByCallerAbort);
  EXPECT_EQ(CallEndReasonFromRelease(16, -1, true, true), EndedByRemoteUser);
  // ... unless it found no codec in common.
  EXPECT_EQ(CallEndReasonFromRelease(88, -1, false, true), EndedByCapabilityExchange);
  // ... or went on to the party the ringing call was forwarded to (redirection).
  EXPECT_EQ(CallEndReasonFromRelease(23, -1, false, true), EndedByCallForwarded);
  // ... or says it followed our forwarding with the reason alone, with or without a cause.
  using R = h225::ReleaseCompleteReason;
  EXPECT_EQ(CallEndReasonFromRelease(-1, R::e_facilityCallDeflection, false, true), EndedByCallForwarded);
  EXPECT_EQ(CallEndReasonFromRelease(16, R::e_facilityCallDeflection, false, true), EndedByCallForwarded);
  EXPECT_EQ(CallEndReasonFromRelease(-1, R::e_facilityCallDeflection, true, true), EndedByCallForwarded);
  EXPECT_EQ(CallEndReasonFromRelease(-1, R::e_undefinedReason, false, true), EndedByCallerAbort);
}

TEST(CallEndReason, CauseSentRoundTripsToTheMatchingReason) {
  // What one side sends must be read by the other as the user expects.
  struct Case {
    CallEndReason sent, seenByCaller;
  } cases[] = {
      {EndedByLocalUser, EndedByRemoteUser},   {EndedByAnswerDenied, EndedByRefusal},
      {EndedByLocalBusy, EndedByRemoteBusy},   {EndedByNoUser, EndedByNoUser},
      {EndedByLocalCongestion, EndedByRemoteCongestion}, {EndedByTemporaryFailure, EndedByTemporaryFailure},
      {EndedByCapabilityExchange, EndedByCapabilityExchange},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CallEndReasonFromRelease(Q931CauseFromCallEndReason(c.sent), -1, false, false), c.seenByCaller)
        << CallEndReasonName(c.sent);
}

TEST(CallEndReason, FromAdmissionReject) {
  using A = h225::AdmissionRejectReason;
  EXPECT_EQ(CallEndReasonFromAdmissionReject(A::e_calledPartyNotRegistered), EndedByNoUser);
  EXPECT_EQ(CallEndReasonFromAdmissionReject(A::e_securityDenial), EndedBySecurityDenial);
  EXPECT_EQ(CallEndReasonFromAdmissionReject(A::e_requestDenied), EndedByNoBandwidth);
  EXPECT_EQ(CallEndReasonFromAdmissionReject(A::e_resourceUnavailable), EndedByRemoteCongestion);
  EXPECT_EQ(CallEndReasonFromAdmissionReject(A::e_callerNotRegistered), EndedByGatekeeper);
  EXPECT_EQ(CallEndReasonFromAdmissionReject(A::e_undefinedReason), EndedByGatekeeper);
}
