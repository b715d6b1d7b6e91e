#include "h323/endpoint/Connection.h"

#include <random>

#include "h323/endpoint/EndPoint.h"
#include "h323/h225/Aliases.h"
#include "h323/signalling/Admission.h"
#include "platform/Trace.h"

namespace h323 {

namespace {

std::string RandomGuid() {
  static std::mutex m;
  static std::mt19937_64 gen{std::random_device{}()};
  std::lock_guard<std::mutex> lock(m);
  std::string id(16, '\0');
  for (size_t i = 0; i < 16; i += 8) {
    uint64_t v = gen();
    for (size_t j = 0; j < 8; ++j) id[i + j] = static_cast<char>((v >> (8 * j)) & 0xff);
  }
  return id;
}

int ReleaseReasonTag(const H323SignalPDU& pdu) {
  const auto* rc = pdu.GetBody().if_releaseComplete();
  if (!pdu.HasUserInformation() || rc == nullptr || !rc->reason.present) return -1;
  return static_cast<int>(rc->reason.val.which());
}

}  // namespace

H323Connection::H323Connection(H323EndPoint& endpoint, bool incoming, std::unique_ptr<TcpSocket> socket)
    : endpoint_(endpoint), incoming_(incoming), socket_(std::move(socket)) {
  setupTime_ = std::chrono::system_clock::now();
  callId_ = RandomGuid();
  conferenceId_ = RandomGuid();
}

H323Connection::~H323Connection() {
  if (socket_) socket_->Close();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

void H323Connection::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void H323Connection::Lock() {
  userMutex_.lock();
  ++lockCount_;
}

void H323Connection::Unlock() {
  std::shared_ptr<H323Connection> keep;
  if (lockCount_ > 0 && --lockCount_ == 0) keep.swap(lockedSelf_);
  userMutex_.unlock();
}

// --- Accessors -------------------------------------------------------------------------

std::string H323Connection::GetCallToken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return token_;
}
std::string H323Connection::GetCallIdentifier() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return callId_;
}
std::string H323Connection::GetConferenceIdentifier() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return conferenceId_;
}
unsigned H323Connection::GetCallReference() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return callRef_;
}
std::string H323Connection::GetRemotePartyName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return remoteName_;
}
std::string H323Connection::GetRemotePartyNumber() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return remoteNumber_;
}
std::string H323Connection::GetRemotePartyAddress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return remoteAddress_;
}
H323Connection::Time H323Connection::GetSetupUpTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return setupTime_;
}
H323Connection::Time H323Connection::GetConnectionStartTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connectTime_;
}
H323Connection::Time H323Connection::GetConnectionEndTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return endTime_;
}
CallEndReason H323Connection::GetCallEndReason() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return endReason_;
}
unsigned H323Connection::GetQ931Cause() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return q931Cause_;
}
H323Connection::Phase H323Connection::GetPhase() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return phase_;
}

bool H323Connection::IsTransferredCall() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transferred_;
}

bool H323Connection::SendUserInputTone(char, unsigned, unsigned, unsigned) { return false; }

bool H323Connection::TransferCall(const std::string&, const std::string&) { return false; }

// --- Sending ---------------------------------------------------------------------------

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

void H323Connection::SetEndReason(CallEndReason reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (endReason_ == NumCallEndReasons) endReason_ = reason;
  clearing_ = true;
  if (phase_ < ShuttingDownPhase) phase_ = ShuttingDownPhase;
}

void H323Connection::ClearCall(CallEndReason reason) {
  bool sendRelease;
  uint16_t ref;
  std::string callId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (clearing_) return;
    clearing_ = true;
    if (endReason_ == NumCallEndReasons) endReason_ = reason;
    if (phase_ < ShuttingDownPhase) phase_ = ShuttingDownPhase;
    sendRelease = signalStarted_ && !releaseDone_;
    releaseDone_ = true;
    ref = callRef_;
    callId = callId_;
    if (sendRelease) q931Cause_ = Q931CauseFromCallEndReason(reason);
  }
  QTRACE(3, "H323", "Clearing call " << GetCallToken() << ": " << CallEndReasonName(reason));
  if (sendRelease) {
    H323SignalPDU rc;
    rc.BuildReleaseComplete(ref, incoming_, callId, Q931CauseFromCallEndReason(reason));
    WritePDU(rc);
  }
  socket_->Close();
}

void H323Connection::SendConnect() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (clearing_ || phase_ >= ConnectedPhase) return;
    phase_ = ConnectedPhase;
  }
  if (!WritePDU(connectPDU_)) {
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
      alerting.BuildAlerting(ref, callId);
      if (!WritePDU(alerting)) {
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
      signalStarted_ = true;
    }
  }
  if (!setup.HasUserInformation()) return Finish();
  if (!WritePDU(setup)) {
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
  H323SignalPDU proceeding;
  proceeding.BuildCallProceeding(ref, callId);
  if (!WritePDU(proceeding)) {
    SetEndReason(EndedByTransportFail);
    return Finish();
  }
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
  SocketByteStream stream(*socket_);
  for (;;) {
    Phase phase = GetPhase();
    if (phase >= ShuttingDownPhase) return;
    int timeoutMs = -1;
    CallEndReason onTimeout = EndedByNoAnswer;
    if (!incoming_ && phase < ConnectedPhase) {
      bool answered;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        answered = callProceedingReceived_ || phase_ == AlertingPhase;
      }
      int limit = answered ? endpoint_.GetNoAnswerTimeout() : endpoint_.GetSignallingTimeout();
      onTimeout = answered ? EndedByNoAnswer : EndedByNoEndPoint;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(started + std::chrono::milliseconds(limit) -
                                                                        Clock::now())
                      .count();
      timeoutMs = static_cast<int>(std::max<int64_t>(left, 0));
    }
    int w = socket_->WaitReadable(timeoutMs);
    if (w == 0) {
      QTRACE(2, "H323", "Call " << GetCallToken() << ": no answer in time");
      ClearCall(onTimeout);
      return;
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
  const q931::Message& q = pdu.GetQ931();
  switch (q.type()) {
    case q931::MessageType::ReleaseComplete: {
      auto cause = q.cause();
      bool established = GetPhase() == EstablishedPhase;
      CallEndReason reason =
          CallEndReasonFromRelease(cause ? cause->value : -1, ReleaseReasonTag(pdu), established, incoming_);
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
      QTRACE(2, "H323", "Call " << token << " established");
      endpoint_.OnConnectionEstablished(*this, token);
      return true;
    }
    default:
      return true;  // Facility, Progress, Information, Notify, Status: nothing to do yet
  }
}

void H323Connection::Finish() {
  socket_->Close();
  bool announced, admitted;
  std::string token, callId, confId;
  unsigned ref;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (endReason_ == NumCallEndReasons) endReason_ = EndedByTransportFail;
    clearing_ = true;
    announced = announced_;
    admitted = admitted_;
    token = token_;
    callId = callId_;
    confId = conferenceId_;
    ref = callRef_;
  }
  if (admitted) {
    if (H323Gatekeeper* gk = endpoint_.AcquireGatekeeper(false)) {
      gk->DisengageRequest(callId, confId, ref, incoming_);
      endpoint_.ReleaseGatekeeper();
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = ClearedPhase;
    endTime_ = std::chrono::system_clock::now();
  }
  if (announced) {
    QTRACE(2, "H323", "Call " << token << " cleared: " << CallEndReasonName(GetCallEndReason()));
    endpoint_.OnConnectionCleared(*this, token);
  }
  endpoint_.ConnectionFinished(*this);
}

}  // namespace h323
