// H323Connection: H.225.0 call signalling: the threads of outgoing and incoming calls, Setup,
// Call Proceeding, Alerting, Connect and Release Complete, admission, the signalling loop.
#include "h323/endpoint/Connection.h"

#include <algorithm>

#include "h323/endpoint/EndPoint.h"
#include "h323/endpoint/ConnectionSupport.h"
#include "h323/h225/Aliases.h"
#include "h323/signalling/Admission.h"
#include "h323/signalling/CallTransfer.h"
#include "platform/Trace.h"

namespace h323 {

using connection_support::HasAudio;
using connection_support::TimedSocketStream;

namespace {

int ReleaseReasonTag(const H323SignalPDU& pdu) {
  const auto* rc = pdu.GetBody().if_releaseComplete();
  if (!pdu.HasUserInformation() || rc == nullptr || !rc->reason.present) return -1;
  return static_cast<int>(rc->reason.val.which());
}

}  // namespace

bool H323Connection::WritePDU(H323SignalPDU& pdu) {
  std::vector<uint8_t> data = pdu.Encode();
  if (data.empty()) {
    QTRACE(1, "H225", "Cannot encode " << pdu.GetQ931().typeName());
    return false;
  }
  std::lock_guard<std::mutex> lock(writeMutex_);
  SocketByteStream stream(*socket_);
  bool ok = tpkt::writeFrame(stream, data);
  QTRACE(3, "H225", (ok ? "Sent " : "Could not send ") << pdu.GetQ931().typeName() << " for call " << GetCallToken());
  return ok;
}

// --- Threads ---------------------------------------------------------------------------

void H323Connection::StartOutgoing(const std::string& alias, const H323TransportAddress& address) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    alias_ = alias;
    address_ = address;
    remoteName_ = alias.empty() ? address.AsString() : alias;
    if (IsDialedDigits(alias)) remoteNumber_ = alias;
    announced_ = true;
  }
  thread_ = std::thread([this] { OutgoingMain(); });
}

void H323Connection::StartIncoming() { thread_ = std::thread([this] { IncomingMain(); }); }

bool H323Connection::Admit(bool answering, const std::string& alias, const H323TransportAddress& address,
                           H323TransportAddress& destination) {
  H323Gatekeeper* gk = endpoint_.AcquireGatekeeper(true);
  if (gk == nullptr) return true;  // not registered: no admission needed
  H323Gatekeeper::AdmissionInfo info;
  info.answeringCall = answering;
  if (!alias.empty()) info.destinationAliases.push_back(alias);
  info.destCallSignalAddress = address;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    info.callReference = callRef_;
    info.callIdentifier = callId_;
    info.conferenceId = conferenceId_;
  }
  if (answering && socket_->IsOpen()) {
    info.destCallSignalAddress = H323TransportAddress(socket_->LocalIp(), socket_->LocalPort());
    info.srcCallSignalAddress = H323TransportAddress(socket_->PeerIp(), socket_->PeerPort());
  }
  AdmissionResult result = RequestAdmission(*gk, info, endpoint_.GetAliasNames());
  endpoint_.ReleaseGatekeeper();
  if (!result.admitted) {
    QTRACE(2, "H323", "Call " << GetCallToken() << " not admitted: " << CallEndReasonName(result.endReason));
    ClearCall(result.endReason);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    admitted_ = true;
  }
  if (info.durationLimit > 0) SetDurationLimit(static_cast<unsigned>(std::min<int64_t>(info.durationLimit, 0xFFFFFFFF)));
  if (!info.destinationAddress.IsEmpty()) destination = info.destinationAddress;
  return true;
}

void H323Connection::OutgoingMain() {
  std::string alias;
  H323TransportAddress address;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    alias = alias_;
    address = address_;
  }
  if (!HasAudio(endpoint_.GetCapabilities())) {
    QTRACE(2, "H323", "Call " << GetCallToken() << ": no audio capabilities to offer");
    SetEndReason(EndedByCapabilityExchange);
    return Finish();
  }
  H323TransportAddress destination = address;
  if (!Admit(false, alias, address, destination)) return Finish();
  if (GetPhase() >= ShuttingDownPhase) return Finish();
  if (destination.IsEmpty()) {
    SetEndReason(EndedByUnreachable);
    return Finish();
  }
  IpAddress ip;
  uint16_t port = 0;
  if (!destination.GetIpAndPort(ip, port, "tcp") || ip.IsAny() || port == 0) {
    QTRACE(2, "H323", "Cannot resolve " << destination.AsString());
    SetEndReason(EndedByUnreachable);
    return Finish();
  }
  if (!socket_->Connect(ip, port, endpoint_.GetConnectTimeout(), &endpoint_.GetTCPPortRange())) {
    QTRACE(2, "H323", "Cannot connect to " << destination.AsString());
    SetEndReason(EndedByConnectFail);
    return Finish();
  }
  media_->SetAnnouncedAddress(socket_->LocalIp());
  std::vector<std::string> offer;
  if (!endpoint_.IsFastStartDisabled()) offer = h245_->BuildFastStartOffer();
  std::vector<std::string> aliases = endpoint_.GetAliasNames();
  H323SignalPDU setup;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (clearing_) {
      // Cleared while connecting: nothing was sent yet.
    } else {
      remoteAddress_ = H323TransportAddress(ip, port).AsString();
      auto& uuie = setup.BuildSetup(callRef_, callId_, conferenceId_);
      if (!aliases.empty()) uuie.sourceAddress = MakeAliasList(aliases);
      if (!alias.empty()) uuie.destinationAddress = MakeAliasList({alias});
      SetTransportAddressPDU(uuie.destCallSignalAddress.ensure(), ip, port);
      SetTransportAddressPDU(uuie.sourceCallSignalAddress.ensure(), socket_->LocalIp(), socket_->LocalPort());
      if (!aliases.empty()) setup.GetQ931().setDisplay(aliases.front());
      for (const auto& a : aliases) {
        if (IsDialedDigits(a)) {
          setup.GetQ931().setPartyNumber(q931::ie::CallingPartyNumber, {0, 1, std::nullopt, 0, a});
          break;
        }
      }
      if (IsDialedDigits(alias)) setup.GetQ931().setPartyNumber(q931::ie::CalledPartyNumber, {0, 1, std::nullopt, 0, alias});
      if (!offer.empty()) uuie.fastStart = offer;
      if (!transferSetupApdu_.empty())
        setup.GetUserInformation().h323_uu_pdu.h4501SupplementaryService = std::vector<std::string>{transferSetupApdu_};
      signalStarted_ = true;
    }
  }
  if (!setup.HasUserInformation()) return Finish();
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    fastStartOffered_ = !offer.empty();
  }
  StartH245InSetup(setup, !offer.empty());
  if (!SendSignal(setup)) {
    SetEndReason(EndedByTransportFail);
    return Finish();
  }
  SignallingLoop();
  Finish();
}

void H323Connection::IncomingMain() {
  // The caller's Setup must come first, and soon.
  int w = socket_->WaitReadable(endpoint_.GetSignallingTimeout());
  H323SignalPDU setup;
  std::vector<uint8_t> payload;
  SocketByteStream stream(*socket_);
  std::string error;
  if (w <= 0 || tpkt::readFrame(stream, payload) != tpkt::ReadStatus::Ok || !setup.Decode(payload, &error) ||
      setup.GetQ931().type() != q931::MessageType::Setup || setup.GetQ931().fromDestination() ||
      !setup.HasUserInformation() || setup.GetBody().if_setup() == nullptr) {
    QTRACE(2, "H225", "No valid Setup from " << socket_->PeerIp().ToString() << ":" << socket_->PeerPort()
                                             << (error.empty() ? "" : ": ") << error);
    return Finish();
  }
  const auto& uuie = *setup.GetBody().if_setup();
  std::string base = H323TransportAddress(socket_->PeerIp(), socket_->PeerPort()).AsString() + "/" +
                     std::to_string(setup.GetQ931().callReference());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callRef_ = setup.GetQ931().callReference();
    if (uuie.callIdentifier && uuie.callIdentifier->guid.size() == 16) callId_ = uuie.callIdentifier->guid;
    if (uuie.conferenceID.size() == 16) conferenceId_ = uuie.conferenceID;
    remoteName_ = setup.GetSourceName();
    remoteNumber_ = setup.GetSourceNumber();
    remoteAddress_ = H323TransportAddress(socket_->PeerIp(), socket_->PeerPort()).AsString();
    signalStarted_ = true;
  }
  std::string token = endpoint_.AssignToken(*this, base);
  QTRACE(2, "H323", "Incoming call " << token << " from \"" << GetRemotePartyName() << "\" number "
                                     << GetRemotePartyNumber() << " to " << setup.GetDestinationNumber());
  uint16_t ref;
  std::string callId, confId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ref = callRef_;
    callId = callId_;
    confId = conferenceId_;
  }
  media_->SetAnnouncedAddress(socket_->LocalIp());
  const auto& setupUU = setup.GetUserInformation().h323_uu_pdu;
  bool callerTunnels = setupUU.h245Tunneling.present && setupUU.h245Tunneling.val;
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    tunnelling_ = tunnelling_ && callerTunnels;
    if (uuie.fastStart && !uuie.fastStart->empty() && !endpoint_.IsFastStartDisabled()) fastStartOffer_ = *uuie.fastStart;
    fastStartAnswered_ = fastStartOffer_.empty();
  }
  H323SignalPDU proceeding;
  auto& proceedingUU = proceeding.BuildCallProceeding(ref, callId);
  // Without tunnelling the caller gets an address for the H.245 channel, unless it gave one.
  if (!IsH245Tunnelling() && !uuie.h245Address) {
    h225::TransportAddress h245Address;
    if (ListenH245(h245Address)) proceedingUU.h245Address = h245Address;
  }
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    tunnelHold_ = true;
  }
  StartH245();
  bool sent = SendSignal(proceeding);
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    tunnelHold_ = false;
  }
  if (!sent) {
    SetEndReason(EndedByTransportFail);
    return Finish();
  }
  FlushH245();
  HandleH245Fields(setup);
  HandleSupplementary(setup);
  H323TransportAddress ignored;
  if (!Admit(true, setup.GetDestinationNumber(), {}, ignored)) return Finish();
  connectPDU_.BuildConnect(ref, callId, confId);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    announced_ = true;
    if (clearing_) {
      announced_ = false;
    }
  }
  if (GetPhase() < ShuttingDownPhase && !HasAudio(endpoint_.GetCapabilities())) {
    QTRACE(2, "H323", "Call " << token << ": no audio capabilities to answer with");
    ClearCall(EndedByCapabilityExchange);
  }
  if (GetPhase() < ShuttingDownPhase) {
    AnswerCallResponse response = endpoint_.OnAnswerCall(*this, GetRemotePartyName(), setup, connectPDU_);
    AnsweringCall(response);
  }
  SignallingLoop();
  Finish();
}

uint8_t H323Connection::Q931State() const {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (phase_) {
    case SetupPhase: return incoming_ ? 9 : (callProceedingReceived_ ? 3 : 1);
    case AlertingPhase: return incoming_ ? 7 : 4;
    case ConnectedPhase: return incoming_ ? 8 : 10;
    case EstablishedPhase: return 10;
    default: return 0;
  }
}

void H323Connection::SignallingLoop() {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  TimedSocketStream stream(*socket_, endpoint_.GetSignallingTimeout());
  for (;;) {
    Phase phase = GetPhase();
    if (phase >= ShuttingDownPhase) return;
    int64_t leftMs = 0;
    bool deadline = false;
    CallEndReason onTimeout = EndedByNoAnswer;
    if (!incoming_ && phase < ConnectedPhase) {
      bool answered;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        answered = callProceedingReceived_ || phase_ == AlertingPhase;
      }
      int limit = answered ? endpoint_.GetNoAnswerTimeout() : endpoint_.GetSignallingTimeout();
      onTimeout = answered ? EndedByNoAnswer : EndedByNoEndPoint;
      deadline = true;
      leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(started + std::chrono::milliseconds(limit) -
                                                                     Clock::now())
                   .count();
    } else if (incoming_ && phase < ConnectedPhase) {
      // An incoming call left unanswered ends after the no-answer time.
      deadline = true;
      leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                   started + std::chrono::milliseconds(endpoint_.GetNoAnswerTimeout()) - Clock::now())
                   .count();
    }
    if (deadline && leftMs <= 0) {
      QTRACE(2, "H323", "Call " << GetCallToken() << ": no answer in time");
      ClearCall(onTimeout);
      return;
    }
    // Sleep until a timer of the call is due.
    bool tunnelledH245;
    {
      std::lock_guard<std::mutex> lock(h245Mutex_);
      tunnelledH245 = h245Started_ && !h245Socket_;
    }
    int64_t waitMs = TimerWaitMs(tunnelledH245);
    if (deadline) waitMs = std::min(leftMs, waitMs);
    int w = socket_->WaitReadable(static_cast<int>(waitMs));
    if (w == 0) {
      if (!CheckTimers()) return;
      continue;
    }
    std::vector<uint8_t> payload;
    tpkt::ReadStatus status = w < 0 ? tpkt::ReadStatus::Closed : tpkt::readFrame(stream, payload);
    if (status != tpkt::ReadStatus::Ok) {
      if (GetPhase() >= ShuttingDownPhase) return;  // we closed it
      QTRACE(2, "H225", "Call " << GetCallToken() << ": signalling channel " << tpkt::statusText(status));
      if (status == tpkt::ReadStatus::BadVersion || status == tpkt::ReadStatus::BadLength)
        ClearCall(EndedByTransportFail);
      else
        SetEndReason(EndedByTransportFail);
      return;
    }
    H323SignalPDU pdu;
    std::string error;
    if (!pdu.Decode(payload, &error)) {
      QTRACE(2, "H225", "Call " << GetCallToken() << ": undecodable message: " << error);
      ClearCall(EndedByTransportFail);
      return;
    }
    if (pdu.GetQ931().callReference() != GetCallReference() || pdu.GetQ931().fromDestination() == incoming_) {
      QTRACE(3, "H225", "Call " << GetCallToken() << ": " << pdu.GetQ931().typeName()
                                << " for another call reference ignored");
      continue;
    }
    QTRACE(3, "H225", "Received " << pdu.GetQ931().typeName() << " for call " << GetCallToken());
    if (!HandlePDU(pdu)) return;
  }
}

bool H323Connection::HandlePDU(const H323SignalPDU& pdu) {
  // The caller reports the Connect before it opens the devices of the channels it carries.
  if (incoming_ || pdu.GetQ931().type() != q931::MessageType::Connect) return HandleMessage(pdu);
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    deferChannels_ = true;
  }
  bool result = HandleMessage(pdu);
  StartDeferredChannels();
  return result;
}

bool H323Connection::HandleMessage(const H323SignalPDU& pdu) {
  const q931::Message& q = pdu.GetQ931();
  switch (q.type()) {
    case q931::MessageType::ReleaseComplete: {
      auto cause = q.cause();
      bool established = GetPhase() == EstablishedPhase;
      CallEndReason reason =
          CallEndReasonFromRelease(cause ? cause->value : -1, ReleaseReasonTag(pdu), established, incoming_);
      // The peer followed our callTransferInitiate and ends this call with its result.
      if (reason != EndedByCallForwarded && AnswersOurTransfer(pdu)) {
        QTRACE(3, "H450", "Call " << GetCallToken() << ": the remote party followed the transfer");
        reason = EndedByCallForwarded;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        releaseDone_ = true;
        q931Cause_ = cause ? cause->value : 0;
      }
      SetEndReason(reason);
      return false;
    }
    case q931::MessageType::StatusEnquiry: {
      H323SignalPDU status;
      status.BuildStatus(static_cast<uint16_t>(GetCallReference()), incoming_, GetCallIdentifier(), Q931State());
      WritePDU(status);
      return true;
    }
    default:
      break;
  }
  HandleH245Fields(pdu);
  HandleSupplementary(pdu);
  if (GetPhase() >= ShuttingDownPhase) return false;
  if (incoming_) return true;  // the caller sends nothing else we act on

  switch (q.type()) {
    case q931::MessageType::CallProceeding: {
      std::lock_guard<std::mutex> lock(mutex_);
      callProceedingReceived_ = true;
      return true;
    }
    case q931::MessageType::Alerting: {
      std::string name;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (phase_ != SetupPhase) return true;
        phase_ = AlertingPhase;
        if (auto d = q.display(); d && !d->empty()) remoteName_ = *d;
        name = remoteName_;
      }
      if (!endpoint_.OnAlerting(*this, pdu, name)) ClearCall(EndedByLocalUser);
      return true;
    }
    case q931::MessageType::Connect: {
      std::string token;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (phase_ >= ConnectedPhase) return true;
        phase_ = EstablishedPhase;
        connectTime_ = std::chrono::system_clock::now();
        if (auto d = q.display(); d && !d->empty()) remoteName_ = *d;
        if (const auto* c = pdu.GetBody().if_connect(); c && pdu.HasUserInformation() && c->connectedAddress) {
          for (const auto& a : *c->connectedAddress)
            if (a.is_dialedDigits() && remoteNumber_.empty()) remoteNumber_ = AliasToString(a);
        }
        token = token_;
      }
      bool offered;
      {
        std::lock_guard<std::mutex> lock(h245Mutex_);
        offered = fastStartOffered_;
      }
      if (offered && !h245_->FastStartActive()) h245_->FastStartDeclined();
      StartH245();
      if (!HasH245() && !IsFastStart() && !IsH245Tunnelling()) {
        // No way for H.245 was given: offer the peer a channel to connect to.
        h225::TransportAddress h245Address;
        if (ListenH245(h245Address)) {
          H323SignalPDU facility;
          auto& fac = facility.BuildFacility(static_cast<uint16_t>(GetCallReference()), incoming_, GetCallIdentifier());
          fac.reason.set_startH245();
          fac.h245Address = h245Address;
          SendSignal(facility);
        }
      }
      QTRACE(2, "H323", "Call " << token << " established");
      endpoint_.OnConnectionEstablished(*this, token);
      NotifyTransferPrimary(true);
      return true;
    }
    default:
      return true;  // Facility, Progress, Information, Notify, Status: nothing to do yet
  }
}

// --- Answering -------------------------------------------------------------------------

void H323Connection::SendConnect() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (clearing_ || phase_ >= ConnectedPhase) return;
    phase_ = ConnectedPhase;
  }
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    deferChannels_ = true;
  }
  if (auto& body = connectPDU_.GetUserInformation().h323_uu_pdu.h323_message_body; body.is_connect())
    AnswerFastStart(body.connect().fastStart, body.connect().h245Address);
  int64_t setupInvoke;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    setupInvoke = transferSetupInvoke_;
  }
  std::string setupResult;
  if (setupInvoke >= 0 && EncodeCallTransferResult(setupInvoke, CallTransferOperation::Setup, setupResult))
    connectPDU_.GetUserInformation().h323_uu_pdu.h4501SupplementaryService = std::vector<std::string>{setupResult};
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    tunnelHold_ = true;  // our first H.245 messages go in the Connect
  }
  AllowMedia();
  StartH245();
  bool sent = SendSignal(connectPDU_);
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    tunnelHold_ = false;
  }
  FlushH245();
  StartDeferredChannels();
  if (!sent) {
    SetEndReason(EndedByTransportFail);
    socket_->Close();
    return;
  }
  std::string token;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (clearing_) return;
    phase_ = EstablishedPhase;
    connectTime_ = std::chrono::system_clock::now();
    token = token_;
  }
  QTRACE(2, "H323", "Call " << token << " established");
  endpoint_.OnConnectionEstablished(*this, token);
}

void H323Connection::AnsweringCall(AnswerCallResponse response) {
  uint16_t ref;
  std::string callId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!incoming_ || clearing_ || !announced_ || phase_ >= ConnectedPhase) return;
    ref = callRef_;
    callId = callId_;
  }
  QTRACE(3, "H323", "Answering call " << GetCallToken() << " with " << static_cast<int>(response));
  switch (response) {
    case AnswerCallDenied:
      ClearCall(EndedByAnswerDenied);
      break;
    case AnswerCallPending:
    case AnswerCallAlertWithMedia: {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (alertSent_) return;
        alertSent_ = true;
        phase_ = AlertingPhase;
      }
      H323SignalPDU alerting;
      auto& uuie = alerting.BuildAlerting(ref, callId);
      bool withMedia = response == AnswerCallAlertWithMedia;
      if (withMedia) {
        AnswerFastStart(uuie.fastStart, uuie.h245Address);
        {
          std::lock_guard<std::mutex> lock(h245Mutex_);
          tunnelHold_ = true;
        }
        AllowMedia();
        StartH245();
      }
      bool sent = SendSignal(alerting);
      if (withMedia) {
        {
          std::lock_guard<std::mutex> lock(h245Mutex_);
          tunnelHold_ = false;
        }
        FlushH245();
      }
      if (!sent) {
        SetEndReason(EndedByTransportFail);
        socket_->Close();
      }
      break;
    }
    case AnswerCallNow:
      SendConnect();
      break;
    default:
      break;  // deferred: nothing to send yet
  }
}

}  // namespace h323
