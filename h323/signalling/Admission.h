// Admission: the ARQ of one call through the gatekeeper client, with the reject reason kept
// so that the call can end with the matching end reason.
#pragma once

#include <vector>

#include "h323/ras/Gatekeeper.h"
#include "h323/signalling/CallEndReason.h"

namespace h323 {

/// The outcome of an admission request.
struct AdmissionResult {
  bool admitted = false;
  /// Why the call cannot go on when not admitted.
  CallEndReason endReason = EndedByGatekeeper;
};

/// Asks GATEKEEPER to admit the call described by INFO (filled with the confirm's data);
/// SOURCE_ALIASES are our aliases. A request left unanswered ends the call with
/// EndedByGatekeeperUnreachable and marks the registration lost.
AdmissionResult RequestAdmission(H323Gatekeeper& gatekeeper, H323Gatekeeper::AdmissionInfo& info,
                                 const std::vector<std::string>& sourceAliases);

}  // namespace h323
