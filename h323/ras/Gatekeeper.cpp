#include "h323/ras/Gatekeeper.h"

#include <algorithm>

#include "h323/endpoint/EndPoint.h"
#include "h323/h225/Aliases.h"
#include "h323/h235/RasTokens.h"
#include "h323/per/Printer.h"
#include "platform/Trace.h"

namespace h323 {

using M = h225::RasMessage;

H323Gatekeeper::H323Gatekeeper(H323EndPoint& ep, std::unique_ptr<H323TransportUDP> t)
    : H323Transactor(std::move(t)),
      endpoint(ep),
      authenticators(CreateDefaultAuthenticators()),
      replyCheckers_(CreateAllAuthenticators()) {}

H323Gatekeeper::~H323Gatekeeper() { Shutdown(); }

void H323Gatekeeper::Start() {
  StartChannel();
  std::lock_guard<std::mutex> lock(monitorMutex_);
  if (!monitorThread_.joinable() && !monitorStop_) monitorThread_ = std::thread([this] { MonitorMain(); });
}

void H323Gatekeeper::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(monitorMutex_);
    monitorStop_ = true;
    monitorCv_.notify_all();
  }
  StopChannel();
  if (monitorThread_.joinable() && monitorThread_.get_id() != std::this_thread::get_id()) monitorThread_.join();
}

std::string H323Gatekeeper::GetRegistrationFailText() const {
  std::lock_guard<std::mutex> lock(stateMutex);
  return failText_;
}

std::string H323Gatekeeper::GetGatekeeperIdentifier() const {
  std::lock_guard<std::mutex> lock(stateMutex);
  return gatekeeperIdentifier;
}

void H323Gatekeeper::SetGatekeeperIdentifier(const std::string& id) {
  std::lock_guard<std::mutex> lock(stateMutex);
  gatekeeperIdentifier = id;
}

std::string H323Gatekeeper::GetEndpointIdentifier() const {
  std::lock_guard<std::mutex> lock(stateMutex);
  return endpointIdentifier;
}

void H323Gatekeeper::SetEndpointIdentifier(const std::string& id) {
  std::lock_guard<std::mutex> lock(stateMutex);
  endpointIdentifier = id;
}

std::string H323Gatekeeper::GetName() const {
  return GetGatekeeperIdentifier() + "@" + transport->GetRemoteAddress().AsString();
}

std::vector<H323Gatekeeper::AlternateInfo> H323Gatekeeper::GetAlternates() const {
  std::lock_guard<std::mutex> lock(stateMutex);
  return alternates;
}

void H323Gatekeeper::SetPassword(const std::string& password, const std::string& username) {
  authenticators.SetPassword(password);
  replyCheckers_.SetPassword(password);
  std::lock_guard<std::mutex> lock(stateMutex);
  username_ = username;
}

std::string H323Gatekeeper::GetAuthLocalId() const {
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (!username_.empty()) return username_;
  }
  return endpoint.GetLocalUserName();
}

bool H323Gatekeeper::MakeRequest(Request& request) {
  if (request.requestPDU.GetAuthenticators().IsEmpty()) request.requestPDU.SetAuthenticators(authenticators);
  std::lock_guard lock(requestMutex);
  return H323Transactor::MakeRequest(request);
}

// ---------------------------------------------------------------------------------------
// Discovery

unsigned H323Gatekeeper::SetupGatekeeperRequest(H323RasPDU& pdu) {
  unsigned seq = GetNextSequenceNumber();
  auto& grq = pdu.BuildGatekeeperRequest(seq);
  transport->GetLocalAddress().SetPDU(grq.rasAddress, "udp");
  std::string id = GetGatekeeperIdentifier();
  if (!id.empty()) grq.gatekeeperIdentifier = StringToIdentifier(id);
  grq.endpointAlias = MakeAliasList(endpoint.GetAliasNames());
  OnSendGatekeeperRequest(grq);
  return seq;
}

bool H323Gatekeeper::DiscoverByAddress(const H323TransportAddress& address) {
  return DiscoverByNameAndAddress("", address);
}

bool H323Gatekeeper::DiscoverByNameAndAddress(const std::string& identifier, const H323TransportAddress& address) {
  if (!address.IsEmpty()) {
    transport->SetRemoteAddress(address);
    if (!transport->Connect()) {
      QTRACE(1, "RAS", "Cannot resolve gatekeeper address " << address.AsString());
      std::lock_guard<std::mutex> lock(stateMutex);
      failText_ = "badAddress";
      return false;
    }
  }
  SetGatekeeperIdentifier(identifier);
  discoveryComplete = false;
  H323RasPDU pdu;
  Request request(SetupGatekeeperRequest(pdu), pdu);
  QTRACE(3, "RAS", "Discovering gatekeeper at " << transport->GetRemoteAddress().AsString());
  bool ok = MakeRequest(request);
  if (!ok) {
    std::lock_guard<std::mutex> lock(stateMutex);
    failText_ = request.responseResult == NoResponseReceived ? "noResponse"
                : request.responseResult == BadCryptoTokens  ? "securityDenial"
                                                             : request.rejectName;
    QTRACE(2, "RAS", "Gatekeeper discovery failed: " << failText_);
  }
  return ok;
}

void H323Gatekeeper::OnSendGatekeeperRequest(h225::GatekeeperRequest&) {}

bool H323Gatekeeper::OnReceiveGatekeeperConfirm(const h225::GatekeeperConfirm& gcf) {
  if (gcf.gatekeeperIdentifier) {
    std::string id = IdentifierToString(*gcf.gatekeeperIdentifier);
    std::string current = GetGatekeeperIdentifier();
    if (!current.empty() && current != id) {
      QTRACE(2, "RAS", "GCF from gatekeeper " << id << ", asked for " << current);
      return false;
    }
    SetGatekeeperIdentifier(id);
  }
  // Some gatekeepers answer on one address and want RAS on another.
  IpAddress ip;
  uint16_t port = 0;
  if (GetTransportAddressPDU(gcf.rasAddress, ip, port) && !ip.IsAny() && port != 0) {
    IpAddress curIp;
    uint16_t curPort = 0;
    transport->GetRemoteIpAndPort(curIp, curPort);
    if (ip != curIp || port != curPort) {
      QTRACE(3, "RAS", "Gatekeeper RAS address is " << H323TransportAddress(ip, port).AsString());
      transport->SetRemoteAddress(H323TransportAddress(ip, port));
      transport->Connect();
    }
  }
  if (gcf.alternateGatekeeper) SetAlternates(*gcf.alternateGatekeeper);
  discoveryComplete = true;
  QTRACE(3, "RAS", "Discovered gatekeeper " << GetName());
  return true;
}

bool H323Gatekeeper::OnReceiveGatekeeperReject(const h225::GatekeeperReject& grj) {
  if (grj.altGKInfo) SetAlternates(grj.altGKInfo->alternateGatekeeper);
  return true;
}

// ---------------------------------------------------------------------------------------
// Registration

bool H323Gatekeeper::RegistrationRequest(bool autoReg) {
  autoReregister = autoReg;
  std::string epId = GetEndpointIdentifier();
  const bool lightweight = IsRegistered() && !epId.empty();

  H323RasPDU pdu;
  unsigned seq = GetNextSequenceNumber();
  auto& rrq = pdu.BuildRegistrationRequest(seq);
  rrq.discoveryComplete = discoveryComplete.load();
  IpAddress remoteIp;
  uint16_t remotePort = 0;
  transport->GetRemoteIpAndPort(remoteIp, remotePort);
  for (const auto& a : endpoint.GetInterfaceAddresses(remoteIp)) {
    h225::TransportAddress t;
    if (a.SetPDU(t, "tcp")) rrq.callSignalAddress.push_back(t);
  }
  h225::TransportAddress ras;
  transport->GetLocalAddress().SetPDU(ras, "udp");
  rrq.rasAddress.push_back(ras);
  rrq.terminalAlias = MakeAliasList(endpoint.GetAliasNames());
  std::string gkId = GetGatekeeperIdentifier();
  if (!gkId.empty()) rrq.gatekeeperIdentifier = StringToIdentifier(gkId);
  if (unsigned ttl = endpoint.GetGatekeeperTimeToLive(); ttl > 0) rrq.timeToLive = ttl;
  rrq.keepAlive = lightweight;
  if (lightweight) rrq.endpointIdentifier = StringToIdentifier(epId);
  rrq.willSupplyUUIEs = false;
  rrq.maintainConnection = false;
  rrq.supportsAltGK.ensure();
  auto& credit = rrq.callCreditCapability.ensure();
  credit.canDisplayAmountString = true;
  credit.canEnforceDurationLimit = true;
  OnSendRegistrationRequest(rrq);

  Request request(seq, pdu);
  QTRACE(3, "RAS", (lightweight ? "Keep-alive" : "Registering") << " with " << GetName());
  lightweightPending_ = lightweight;
  if (MakeRequest(request)) {
    KickMonitor(false);
    return true;
  }
  return HandleRegistrationResult(request, lightweight);
}

bool H323Gatekeeper::HandleRegistrationResult(Request& request, bool lightweight) {
  if (IsStopping()) return false;  // shutting down: not a failure to report
  unsigned reason = TransportError;
  std::string text;
  switch (request.responseResult) {
    case NoResponseReceived:
      reason = TransportError;
      text = "noResponse";
      break;
    case BadCryptoTokens:
      reason = SecurityDenied;
      text = "securityDenial";
      break;
    default:
      text = request.rejectName;
      switch (request.rejectReason) {
        case h225::RegistrationRejectReason::e_discoveryRequired:
          if (!lightweight && DiscoverByAddress(H323TransportAddress())) {
            QTRACE(3, "RAS", "Gatekeeper asked for discovery; registering again");
            return RegistrationRequest(autoReregister);
          }
          reason = RegistrationRejectReasonMask | request.rejectReason;
          break;
        case h225::RegistrationRejectReason::e_fullRegistrationRequired:
          if (lightweight) {
            QTRACE(3, "RAS", "Gatekeeper asked for a full registration");
            SetEndpointIdentifier("");
            registrationFailReason = GatekeeperLostRegistration;
            return RegistrationRequest(autoReregister);
          }
          reason = GatekeeperLostRegistration;
          break;
        case h225::RegistrationRejectReason::e_duplicateAlias:
        case h225::RegistrationRejectReason::e_invalidTerminalAliases:
          reason = DuplicateAlias;
          break;
        case h225::RegistrationRejectReason::e_invalidCallSignalAddress:
          reason = InvalidListener;
          break;
        case h225::RegistrationRejectReason::e_securityDenial:
        case h225::RegistrationRejectReason::e_securityError:
          reason = SecurityDenied;
          break;
        case h225::RegistrationRejectReason::e_invalidRASAddress:
        case h225::RegistrationRejectReason::e_transportNotSupported:
          reason = TransportError;
          break;
        default:
          reason = lightweight ? static_cast<unsigned>(GatekeeperLostRegistration)
                               : (static_cast<unsigned>(RegistrationRejectReasonMask) | request.rejectReason);
          break;
      }
      break;
  }
  registrationFailReason = reason;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    failText_ = text;
  }
  QTRACE(2, "RAS", "Registration with " << GetName() << " failed: " << text << " (reason " << reason << ")");
  endpoint.OnRegistrationReject(reason, text);
  // A lost registration is tried again later when the client keeps itself registered.
  KickMonitor(false);
  return false;
}

void H323Gatekeeper::OnGatekeeperUnreachable(const std::string& what) {
  if (registrationFailReason.load() != RegistrationSuccessful) return;  // already lost or never had
  registrationFailReason = TransportError;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    failText_ = "noResponse";
  }
  QTRACE(2, "RAS", "No answer from " << GetName() << " to an " << what << ": the registration counts as lost");
  endpoint.OnRegistrationReject(TransportError, "noResponse");
  // Registered again when the gatekeeper answers, as after a lost keep-alive.
  KickMonitor(false);
}

void H323Gatekeeper::OnSendRegistrationRequest(h225::RegistrationRequest&) {}

bool H323Gatekeeper::OnReceiveRegistrationConfirm(const h225::RegistrationConfirm& rcf) {
  const bool wasRegistered = IsRegistered();
  std::string epId = IdentifierToString(rcf.endpointIdentifier);
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (rcf.gatekeeperIdentifier) gatekeeperIdentifier = IdentifierToString(*rcf.gatekeeperIdentifier);
    if (!epId.empty()) endpointIdentifier = epId;
    failText_.clear();
  }
  timeToLive = rcf.timeToLive ? static_cast<unsigned>(std::clamp<int64_t>(*rcf.timeToLive, 1, 4294967295LL))
                              : endpoint.GetGatekeeperTimeToLive();
  if (rcf.alternateGatekeeper) SetAlternates(*rcf.alternateGatekeeper);
  registrationFailReason = RegistrationSuccessful;
  if (!wasRegistered || !lightweightPending_) {
    QTRACE(2, "RAS", "Registered with " << GetName() << " as " << GetEndpointIdentifier() << ", time-to-live "
                                        << timeToLive.load());
    endpoint.OnRegistrationConfirm(GetGatekeeperIdentifier(), GetEndpointIdentifier());
  }
  if (rcf.serviceControl) HandleServiceControl(*rcf.serviceControl);
  if (rcf.nonStandardData && rcf.nonStandardData->data.rfind("NAT=", 0) == 0) {
    std::string publicAddress = rcf.nonStandardData->data.substr(4);
    H323TransportAddress route;
    if (!rcf.callSignalAddress.empty()) route = H323TransportAddress(rcf.callSignalAddress.front());
    QTRACE(2, "RAS", "Gatekeeper detected NAT, public address " << publicAddress);
    endpoint.OnGatekeeperNATDetect(publicAddress, GetGatekeeperIdentifier(), route);
  }
  return true;
}

bool H323Gatekeeper::OnReceiveRegistrationReject(const h225::RegistrationReject& rrj) {
  if (rrj.altGKInfo) SetAlternates(rrj.altGKInfo->alternateGatekeeper);
  return true;
}

void H323Gatekeeper::SetAlternates(const std::vector<h225::AlternateGK>& list) {
  std::vector<AlternateInfo> result;
  for (const auto& a : list) {
    AlternateInfo info;
    info.rasAddress = H323TransportAddress(a.rasAddress);
    if (info.rasAddress.IsEmpty()) continue;
    if (a.gatekeeperIdentifier) info.gatekeeperIdentifier = IdentifierToString(*a.gatekeeperIdentifier);
    info.priority = static_cast<unsigned>(std::clamp<int64_t>(a.priority, 0, 127));
    info.needToRegister = a.needToRegister;
    result.push_back(info);
  }
  std::stable_sort(result.begin(), result.end(),
                   [](const AlternateInfo& x, const AlternateInfo& y) { return x.priority < y.priority; });
  QTRACE(3, "RAS", "Gatekeeper announced " << result.size() << " alternate(s)");
  std::lock_guard<std::mutex> lock(stateMutex);
  alternates = std::move(result);
}

// ---------------------------------------------------------------------------------------
// Unregistration

bool H323Gatekeeper::UnregistrationRequest(int reason) {
  H323RasPDU pdu;
  unsigned seq = GetNextSequenceNumber();
  auto& urq = pdu.BuildUnregistrationRequest(seq);
  IpAddress remoteIp;
  uint16_t remotePort = 0;
  transport->GetRemoteIpAndPort(remoteIp, remotePort);
  for (const auto& a : endpoint.GetInterfaceAddresses(remoteIp)) {
    h225::TransportAddress t;
    if (a.SetPDU(t, "tcp")) urq.callSignalAddress.push_back(t);
  }
  urq.endpointAlias = MakeAliasList(endpoint.GetAliasNames());
  std::string epId = GetEndpointIdentifier(), gkId = GetGatekeeperIdentifier();
  if (!epId.empty()) urq.endpointIdentifier = StringToIdentifier(epId);
  if (!gkId.empty()) urq.gatekeeperIdentifier = StringToIdentifier(gkId);
  if (reason >= 0 && reason <= 6) urq.reason.ensure().select(static_cast<uint32_t>(reason));
  OnSendUnregistrationRequest(urq);

  Request request(seq, pdu);
  QTRACE(3, "RAS", "Unregistering from " << GetName());
  bool ok = MakeRequest(request);
  const bool wasRegistered = IsRegistered();
  registrationFailReason = UnregisteredLocally;
  {
    std::lock_guard<std::mutex> lock(monitorMutex_);
    keepAliveArmed_ = false;
  }
  autoReregister = false;
  if (wasRegistered) endpoint.OnUnregistered(UnregisteredLocally);
  if (!ok) QTRACE(2, "RAS", "Unregistration not confirmed (" << request.responseResult << ")");
  return ok || request.responseResult == RejectReceived;
}

void H323Gatekeeper::OnSendUnregistrationRequest(h225::UnregistrationRequest&) {}

bool H323Gatekeeper::OnReceiveUnregistrationRequest(const h225::UnregistrationRequest& urq) {
  if (urq.endpointIdentifier) {
    std::string id = IdentifierToString(*urq.endpointIdentifier);
    std::string mine = GetEndpointIdentifier();
    if (!mine.empty() && id != mine) {
      QTRACE(2, "RAS", "URQ for endpoint " << id << " is not for us (" << mine << ")");
      return false;
    }
  }
  if (urq.alternateGatekeeper) SetAlternates(*urq.alternateGatekeeper);
  H323RasPDU reply;
  reply.SetAuthenticators(authenticators);
  reply.BuildUnregistrationConfirm(static_cast<unsigned>(urq.requestSeqNum));
  WritePDU(reply);
  const bool wasRegistered = IsRegistered();
  registrationFailReason = UnregisteredByGatekeeper;
  SetEndpointIdentifier("");
  QTRACE(2, "RAS", "Unregistered by gatekeeper " << GetName());
  if (wasRegistered) endpoint.OnUnregistered(UnregisteredByGatekeeper);
  if (autoReregister) KickMonitor(true);
  return true;
}

// ---------------------------------------------------------------------------------------
// Location, admission, disengage

bool H323Gatekeeper::LocationRequest(const std::vector<std::string>& aliases, H323TransportAddress& address) {
  H323RasPDU pdu;
  unsigned seq = GetNextSequenceNumber();
  auto& lrq = pdu.BuildLocationRequest(seq);
  std::string epId = GetEndpointIdentifier(), gkId = GetGatekeeperIdentifier();
  if (!epId.empty()) lrq.endpointIdentifier = StringToIdentifier(epId);
  lrq.destinationInfo = MakeAliasList(aliases);
  transport->GetLocalAddress().SetPDU(lrq.replyAddress, "udp");
  lrq.sourceInfo = MakeAliasList(endpoint.GetAliasNames());
  lrq.canMapAlias = true;
  if (!gkId.empty()) lrq.gatekeeperIdentifier = StringToIdentifier(gkId);
  Request request(seq, pdu);
  H323TransportAddress result;
  request.responseInfo = &result;
  if (!MakeRequest(request)) return false;
  address = result;
  return !address.IsEmpty();
}

void H323Gatekeeper::OnSendAdmissionRequest(h225::AdmissionRequest&) {}

bool H323Gatekeeper::AdmissionRequest(AdmissionInfo& info) {
  H323RasPDU pdu;
  unsigned seq = GetNextSequenceNumber();
  auto& arq = pdu.BuildAdmissionRequest(seq);
  arq.callModel.ensure().set_direct();
  arq.endpointIdentifier = StringToIdentifier(GetEndpointIdentifier());
  std::string gkId = GetGatekeeperIdentifier();
  if (!gkId.empty()) arq.gatekeeperIdentifier = StringToIdentifier(gkId);
  if (!info.destinationAliases.empty()) arq.destinationInfo = MakeAliasList(info.destinationAliases);
  if (!info.destCallSignalAddress.IsEmpty()) info.destCallSignalAddress.SetPDU(arq.destCallSignalAddress.ensure());
  arq.srcInfo = MakeAliasList(endpoint.GetAliasNames());
  if (!info.srcCallSignalAddress.IsEmpty()) info.srcCallSignalAddress.SetPDU(arq.srcCallSignalAddress.ensure());
  arq.bandWidth = info.bandwidth;
  arq.callReferenceValue = info.callReference & 0x7fff;
  arq.conferenceID = info.conferenceId.size() == 16 ? info.conferenceId : std::string(16, '\0');
  arq.activeMC = false;
  arq.answerCall = info.answeringCall;
  arq.canMapAlias = true;
  arq.callIdentifier.ensure().guid = info.callIdentifier.size() == 16 ? info.callIdentifier : std::string(16, '\0');
  arq.willSupplyUUIEs = false;
  OnSendAdmissionRequest(arq);
  Request request(seq, pdu);
  request.responseInfo = &info;
  return MakeRequest(request);
}

bool H323Gatekeeper::DisengageRequest(const std::string& callIdentifier, const std::string& conferenceId,
                                      unsigned callReference, bool answeredCall) {
  H323RasPDU pdu;
  unsigned seq = GetNextSequenceNumber();
  auto& drq = pdu.BuildDisengageRequest(seq);
  drq.endpointIdentifier = StringToIdentifier(GetEndpointIdentifier());
  drq.conferenceID = conferenceId.size() == 16 ? conferenceId : std::string(16, '\0');
  drq.callReferenceValue = callReference & 0x7fff;
  drq.callIdentifier.ensure().guid = callIdentifier.size() == 16 ? callIdentifier : std::string(16, '\0');
  std::string gkId = GetGatekeeperIdentifier();
  if (!gkId.empty()) drq.gatekeeperIdentifier = StringToIdentifier(gkId);
  drq.answeredCall = answeredCall;
  Request request(seq, pdu);
  return MakeRequest(request);
}

// ---------------------------------------------------------------------------------------
// Requests from the gatekeeper

void H323Gatekeeper::SendUnsolicitedReply(H323RasPDU& pdu, const h225::TransportAddress* replyAddress) {
  pdu.SetAuthenticators(authenticators);
  IpAddress ip;
  uint16_t port = 0;
  if (replyAddress && GetTransportAddressPDU(*replyAddress, ip, port) && !ip.IsAny() && port != 0)
    WritePDUTo(pdu, ip, port);
  else
    WritePDU(pdu);
}

void H323Gatekeeper::OnSendInfoRequestResponse(h225::InfoRequestResponse&) {}

bool H323Gatekeeper::OnReceiveInfoRequest(const h225::InfoRequest& irq) {
  H323RasPDU reply;
  auto& irr = reply.BuildInfoRequestResponse(static_cast<unsigned>(irq.requestSeqNum));
  irr.endpointIdentifier = StringToIdentifier(GetEndpointIdentifier());
  transport->GetLocalAddress().SetPDU(irr.rasAddress, "udp");
  IpAddress remoteIp;
  uint16_t remotePort = 0;
  transport->GetRemoteIpAndPort(remoteIp, remotePort);
  for (const auto& a : endpoint.GetInterfaceAddresses(remoteIp)) {
    h225::TransportAddress t;
    if (a.SetPDU(t, "tcp")) irr.callSignalAddress.push_back(t);
  }
  irr.endpointAlias = MakeAliasList(endpoint.GetAliasNames());
  OnSendInfoRequestResponse(irr);
  SendUnsolicitedReply(reply, irq.replyAddress ? &*irq.replyAddress : nullptr);
  return true;
}

void H323Gatekeeper::HandleServiceControl(const std::vector<h225::ServiceControlSession>& sessions) {
  for (const auto& s : sessions) {
    if (!s.contents) continue;
    const auto* credit = static_cast<const h225::CallCreditServiceControl*>(
        s.contents->find(h225::ServiceControlDescriptor::e_callCreditServiceControl));
    if (credit == nullptr) continue;
    std::string amount = credit->amountString ? per::toUtf8(*credit->amountString) : std::string();
    bool mode = credit->billingMode ? credit->billingMode->which() == h225::CallCreditServiceControl_billingMode::e_credit
                                    : true;
    unsigned limit = credit->callDurationLimit
                         ? static_cast<unsigned>(std::clamp<int64_t>(*credit->callDurationLimit, 0, 4294967295LL))
                         : 0;
    QTRACE(3, "RAS", "Call credit: amount " << amount << ", " << (mode ? "credit" : "debit") << ", limit " << limit);
    endpoint.OnCallCreditServiceControl(amount, mode, limit);
  }
}

bool H323Gatekeeper::OnReceiveServiceControlIndication(const h225::ServiceControlIndication& sci) {
  HandleServiceControl(sci.serviceControl);
  // An enforced duration limit applies to the call it names, or to the calls that run.
  for (const auto& sc : sci.serviceControl) {
    if (!sc.contents) continue;
    const auto* credit = static_cast<const h225::CallCreditServiceControl*>(
        sc.contents->find(h225::ServiceControlDescriptor::e_callCreditServiceControl));
    if (credit && credit->callDurationLimit && credit->enforceCallDurationLimit && credit->enforceCallDurationLimit.val &&
        *credit->callDurationLimit > 0)
      endpoint.SetCallDurationLimit(sci.callSpecific ? sci.callSpecific->callIdentifier.guid : std::string(),
                                    static_cast<unsigned>(std::min<int64_t>(*credit->callDurationLimit, 0xFFFFFFFF)));
  }
  H323RasPDU reply;
  auto& scr = reply.BuildServiceControlResponse(static_cast<unsigned>(sci.requestSeqNum));
  scr.result.ensure().set_started();
  SendUnsolicitedReply(reply, nullptr);
  return true;
}

// ---------------------------------------------------------------------------------------
// Dispatch

bool H323Gatekeeper::ValidateTokens(const h225::RasMessage& pdu, const std::vector<uint8_t>& raw) const {
  if (!HasRasTokens(pdu)) return true;
  return replyCheckers_.Validate(pdu, raw, "") != H235Authenticator::Result::Failed;
}

void H323Gatekeeper::HandleTransaction(const h225::RasMessage& pdu, const std::vector<uint8_t>& raw) {
  const unsigned seq = RasSequenceNumber(pdu);
  const bool tokensOk = ValidateTokens(pdu, raw);

  // A reply: find its request; a reply nobody waits for (wrong sequence number, late
  // retransmission) is dropped.
  auto reply = [&](unsigned requestTag, bool confirm, auto handle) {
    Request* r = ClaimRequest(requestTag, seq);
    if (r == nullptr) {
      QTRACE(3, "RAS", "Ignored " << pdu.alternativeName() << " seq " << seq << ": no such request pending");
      return;
    }
    if (!tokensOk) {
      QTRACE(1, "H235", "Gatekeeper's " << pdu.alternativeName() << " carries a wrong token");
      CompleteRequest(r, BadCryptoTokens);
      return;
    }
    ResponseResult result = confirm ? ConfirmReceived : RejectReceived;
    if (!handle(*r, result)) result = confirm ? RejectReceived : result;
    CompleteRequest(r, result);
  };
  auto rejectOf = [](Request& r, const per::Choice& reason) {
    r.rejectReason = reason.which();
    r.rejectName = reason.alternativeName();
  };

  switch (pdu.which()) {
    case M::e_gatekeeperConfirm:
      reply(M::e_gatekeeperRequest, true, [&](Request&, ResponseResult&) {
        return OnReceiveGatekeeperConfirm(pdu.gatekeeperConfirm());
      });
      break;
    case M::e_gatekeeperReject:
      reply(M::e_gatekeeperRequest, false, [&](Request& r, ResponseResult& res) {
        const auto& grj = pdu.gatekeeperReject();
        rejectOf(r, grj.rejectReason);
        OnReceiveGatekeeperReject(grj);
        if (grj.altGKInfo && !grj.altGKInfo->alternateGatekeeper.empty()) res = TryAlternate;
        return true;
      });
      break;
    case M::e_registrationConfirm:
      reply(M::e_registrationRequest, true, [&](Request&, ResponseResult&) {
        return OnReceiveRegistrationConfirm(pdu.registrationConfirm());
      });
      break;
    case M::e_registrationReject:
      reply(M::e_registrationRequest, false, [&](Request& r, ResponseResult& res) {
        const auto& rrj = pdu.registrationReject();
        rejectOf(r, rrj.rejectReason);
        OnReceiveRegistrationReject(rrj);
        if (rrj.altGKInfo && !rrj.altGKInfo->alternateGatekeeper.empty()) res = TryAlternate;
        return true;
      });
      break;
    case M::e_unregistrationConfirm:
      reply(M::e_unregistrationRequest, true, [&](Request&, ResponseResult&) { return true; });
      break;
    case M::e_unregistrationReject:
      reply(M::e_unregistrationRequest, false, [&](Request& r, ResponseResult&) {
        rejectOf(r, pdu.unregistrationReject().rejectReason);
        return true;
      });
      break;
    case M::e_admissionConfirm:
      reply(M::e_admissionRequest, true, [&](Request& r, ResponseResult&) {
        const auto& acf = pdu.admissionConfirm();
        if (auto* info = static_cast<AdmissionInfo*>(r.responseInfo)) {
          info->destinationAddress = H323TransportAddress(acf.destCallSignalAddress);
          info->gatekeeperRouted = acf.callModel.which() == h225::CallModel::e_gatekeeperRouted;
          info->durationLimit = 0;
          // An enforced call duration limit from the call credit ends the call when it runs out.
          if (acf.serviceControl) {
            for (const auto& sc : *acf.serviceControl) {
              if (!sc.contents) continue;
              const auto* credit = static_cast<const h225::CallCreditServiceControl*>(
                  sc.contents->find(h225::ServiceControlDescriptor::e_callCreditServiceControl));
              if (credit && credit->callDurationLimit && credit->enforceCallDurationLimit &&
                  credit->enforceCallDurationLimit.val && *credit->callDurationLimit > 0)
                info->durationLimit = *credit->callDurationLimit;
            }
          }
        }
        if (acf.serviceControl) HandleServiceControl(*acf.serviceControl);
        return true;
      });
      break;
    case M::e_admissionReject:
      reply(M::e_admissionRequest, false, [&](Request& r, ResponseResult&) {
        rejectOf(r, pdu.admissionReject().rejectReason);
        return true;
      });
      break;
    case M::e_disengageConfirm:
      reply(M::e_disengageRequest, true, [&](Request&, ResponseResult&) { return true; });
      break;
    case M::e_disengageReject:
      reply(M::e_disengageRequest, false, [&](Request& r, ResponseResult&) {
        rejectOf(r, pdu.disengageReject().rejectReason);
        return true;
      });
      break;
    case M::e_locationConfirm:
      reply(M::e_locationRequest, true, [&](Request& r, ResponseResult&) {
        if (auto* address = static_cast<H323TransportAddress*>(r.responseInfo))
          *address = H323TransportAddress(pdu.locationConfirm().callSignalAddress);
        return true;
      });
      break;
    case M::e_locationReject:
      reply(M::e_locationRequest, false, [&](Request& r, ResponseResult&) {
        rejectOf(r, pdu.locationReject().rejectReason);
        return true;
      });
      break;
    case M::e_requestInProgress: {
      // Which request it is for is not said: extend every kind with that sequence number.
      int delay = static_cast<int>(std::clamp<int64_t>(pdu.requestInProgress().delay, 0, 65535));
      for (unsigned tag : {M::e_gatekeeperRequest, M::e_registrationRequest, M::e_unregistrationRequest,
                           M::e_admissionRequest, M::e_disengageRequest, M::e_locationRequest})
        ExtendRequest(tag, seq, delay);
      break;
    }
    case M::e_unregistrationRequest:
      if (!tokensOk) {
        QTRACE(1, "H235", "Ignored URQ with a wrong token");
        break;
      }
      OnReceiveUnregistrationRequest(pdu.unregistrationRequest());
      break;
    case M::e_infoRequest:
      if (!tokensOk) {
        QTRACE(1, "H235", "Ignored IRQ with a wrong token");
        break;
      }
      OnReceiveInfoRequest(pdu.infoRequest());
      break;
    case M::e_serviceControlIndication:
      if (!tokensOk) {
        QTRACE(1, "H235", "Ignored service control indication with a wrong token");
        break;
      }
      OnReceiveServiceControlIndication(pdu.serviceControlIndication());
      break;
    default:
      QTRACE(3, "RAS", "Ignored unexpected " << pdu.alternativeName());
      break;
  }
}

// ---------------------------------------------------------------------------------------
// Keep-alive

void H323Gatekeeper::KickMonitor(bool reregisterNow) {
  std::lock_guard<std::mutex> lock(monitorMutex_);
  if (reregisterNow) reregisterNow_ = true;
  keepAliveArmed_ = false;
  const int timeout = GetRequestTimeout();
  const unsigned retries = GetRequestRetries();
  if (IsRegistered() && timeToLive.load() > 0) {
    // Renew before the time-to-live runs out, leaving room for the retries.
    long ttlMs = static_cast<long>(timeToLive.load()) * 1000;
    long margin = std::min<long>(ttlMs / 2, static_cast<long>(retries + 1) * timeout + 500);
    keepAliveAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ttlMs - margin);
    keepAliveArmed_ = true;
  } else if (!IsRegistered() && autoReregister && registrationFailReason.load() != UnregisteredLocally) {
    // Lost or refused: try again later (at once after an unregistration by the gatekeeper).
    long waitMs = reregisterNow_ ? 0 : std::max<long>(static_cast<long>(retries + 1) * timeout, 10000);
    keepAliveAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    keepAliveArmed_ = true;
  }
  monitorCv_.notify_all();
}

void H323Gatekeeper::MonitorMain() {
  qtrace::SetThreadName("GK Monitor");
  std::unique_lock<std::mutex> lock(monitorMutex_);
  while (!monitorStop_) {
    if (!keepAliveArmed_ && !reregisterNow_) {
      monitorCv_.wait(lock);
      continue;
    }
    if (!reregisterNow_ && monitorCv_.wait_until(lock, keepAliveAt_) == std::cv_status::no_timeout) continue;
    if (monitorStop_) break;
    if (!reregisterNow_ && (!keepAliveArmed_ || std::chrono::steady_clock::now() < keepAliveAt_)) continue;
    reregisterNow_ = false;
    keepAliveArmed_ = false;
    lock.unlock();
    if (autoReregister && registrationFailReason.load() != UnregisteredLocally) RegistrationRequest(true);
    lock.lock();
  }
}

}  // namespace h323
