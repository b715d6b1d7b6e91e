#include "h323/endpoint/Connection.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <random>

#include "h323/endpoint/EndPoint.h"
#include "h323/h225/Aliases.h"
#include "h323/per/Codec.h"
#include "h323/signalling/Admission.h"
#include "h323/signalling/CallTransfer.h"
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

// A byte stream over a connected socket whose reads give up when the bytes of a frame stop
// coming for a while (a peer that stalls in the middle of a frame).
class TimedSocketStream : public tpkt::ByteStream {
 public:
  TimedSocketStream(TcpSocket& socket, int timeoutMs) : socket_(socket), timeoutMs_(timeoutMs) {}
  bool readExact(uint8_t* buf, size_t size) override {
    while (size > 0) {
      if (socket_.WaitReadable(timeoutMs_) <= 0) return false;
      // Take what has arrived (at least one octet, which is there), never more.
      int avail = 0;
      if (ioctl(socket_.Fd(), FIONREAD, &avail) != 0 || avail < 1) avail = 1;
      size_t take = std::min(size, static_cast<size_t>(avail));
      if (!socket_.ReadExact(buf, take)) return false;
      buf += take;
      size -= take;
    }
    return true;
  }
  bool writeAll(const uint8_t* data, size_t size) override { return socket_.Write(data, size); }

 private:
  TcpSocket& socket_;
  int timeoutMs_;
};

// The fastStart and h245Address fields of the messages that may carry them.
struct H245Fields {
  const std::vector<std::string>* fastStart = nullptr;
  const h225::TransportAddress* h245Address = nullptr;
  bool startH245 = false;
  bool fastConnectRefused = false;
};

template <typename T>
void TakeFields(const T& uuie, H245Fields& f) {
  if (uuie.fastStart) f.fastStart = &*uuie.fastStart;
  if (uuie.h245Address) f.h245Address = &*uuie.h245Address;
}

H245Fields GetH245Fields(const H323SignalPDU& pdu) {
  H245Fields f;
  if (!pdu.HasUserInformation()) return f;
  const auto& body = pdu.GetBody();
  if (auto* b = body.if_setup()) TakeFields(*b, f);
  else if (auto* b2 = body.if_callProceeding()) TakeFields(*b2, f);
  else if (auto* b3 = body.if_alerting()) TakeFields(*b3, f);
  else if (auto* b4 = body.if_connect()) TakeFields(*b4, f);
  else if (auto* b5 = body.if_progress()) TakeFields(*b5, f);
  else if (auto* b6 = body.if_facility()) {
    TakeFields(*b6, f);
    f.startH245 = b6->reason.is_startH245();
    f.fastConnectRefused = b6->fastConnectRefused.present;
  }
  return f;
}

bool HasAudio(const CapabilityTable& table) {
  for (size_t i = 0; i < table.GetSize(); ++i)
    if (table[i].GetMainType() == Capability::MainType::Audio) return true;
  return false;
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
  CreateH245();
}

H323Connection::~H323Connection() {
  if (socket_) socket_->Close();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  StopH245();
  media_->Close();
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

bool H323Connection::SendUserInputTone(char tone, unsigned durationMs, unsigned, unsigned) {
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    if (!h245Started_ || h245Stopped_) return false;
  }
  return h245_->SendUserInputTone(tone, durationMs);
}

bool H323Connection::CanTransferLocked() const {
  return !clearing_ && (phase_ == AlertingPhase || phase_ == ConnectedPhase || phase_ == EstablishedPhase);
}

bool H323Connection::TransferCall(const std::string& remoteParty, const std::string& callIdentity) {
  int64_t invokeId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A call can be passed on once the called party alerts (forwarding a ringing call) and
    // any time after it is up.
    if (!CanTransferLocked()) return false;
    invokeId = nextInvokeId_++;
  }
  std::string apdu, error;
  if (!EncodeCallTransferInitiate(invokeId, callIdentity, remoteParty, apdu, &error)) {
    QTRACE(2, "H450", "Call " << GetCallToken() << ": cannot transfer to " << remoteParty << ": " << error);
    return false;
  }
  QTRACE(3, "H450", "Call " << GetCallToken() << ": asking the remote party to call " << remoteParty);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    transferInitiateSent_.push_back(invokeId);
  }
  return SendSupplementary(apdu);
}

bool H323Connection::AnswersOurTransfer(const H323SignalPDU& pdu) const {
  if (!pdu.HasUserInformation()) return false;
  const auto& ss = pdu.GetUserInformation().h323_uu_pdu.h4501SupplementaryService;
  if (!ss || ss->empty()) return false;
  std::vector<int64_t> ours;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ours = transferInitiateSent_;
  }
  if (ours.empty()) return false;
  for (const auto& element : *ss) {
    std::vector<SupplementaryApdu> apdus;
    if (!DecodeSupplementaryService(element, apdus)) continue;
    for (const auto& a : apdus) {
      // The result names the operation, or only the invoke when the peer leaves it out.
      bool initiate = a.opcode < 0 || a.opcode == static_cast<int64_t>(CallTransferOperation::Initiate);
      if (a.kind == SupplementaryApdu::Kind::ReturnResult && initiate &&
          std::find(ours.begin(), ours.end(), a.invokeId) != ours.end())
        return true;
    }
  }
  return false;
}

bool H323Connection::SendSupplementary(const std::string& apdu) {
  H323SignalPDU facility;
  auto& fac = facility.BuildFacility(static_cast<uint16_t>(GetCallReference()), incoming_, GetCallIdentifier());
  fac.reason.set_undefinedReason();
  facility.GetUserInformation().h323_uu_pdu.h4501SupplementaryService = std::vector<std::string>{apdu};
  return SendSignal(facility);
}

void H323Connection::HandleSupplementary(const H323SignalPDU& pdu) {
  if (!pdu.HasUserInformation()) return;
  const auto& ss = pdu.GetUserInformation().h323_uu_pdu.h4501SupplementaryService;
  if (!ss || ss->empty()) return;
  for (const auto& element : *ss) {
    std::vector<SupplementaryApdu> apdus;
    std::string error;
    if (!DecodeSupplementaryService(element, apdus, &error)) {
      QTRACE(2, "H450", "Call " << GetCallToken() << ": supplementary service not understood: " << error);
      continue;
    }
    for (const auto& a : apdus) {
      using Op = CallTransferOperation;
      if (a.kind == SupplementaryApdu::Kind::Invoke && a.opcode == static_cast<int64_t>(Op::Initiate)) {
        if (!a.argumentValid || a.number.empty()) {
          std::string reply;
          if (EncodeCallTransferError(a.invokeId, CallTransferErrorCode::InvalidReroutingNumber, reply)) SendSupplementary(reply);
          continue;
        }
        OnTransferInitiate(a.invokeId, a.callIdentity, a.number);
      } else if (a.kind == SupplementaryApdu::Kind::Invoke && a.opcode == static_cast<int64_t>(Op::Setup)) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (incoming_ && pdu.GetBody().is_setup()) {
          transferred_ = true;
          transferSetupInvoke_ = a.invokeId;
        }
      } else if (a.kind == SupplementaryApdu::Kind::ReturnError) {
        QTRACE(2, "H450", "Call " << GetCallToken() << ": the remote party could not transfer (error " << a.errorCode
                                  << ")");
      } else if (a.kind == SupplementaryApdu::Kind::ReturnResult) {
        QTRACE(3, "H450", "Call " << GetCallToken() << ": transfer operation " << a.opcode << " succeeded");
      } else if (a.kind == SupplementaryApdu::Kind::Invoke) {
        QTRACE(3, "H450", "Call " << GetCallToken() << ": supplementary operation " << a.opcode << " not supported");
      }
    }
  }
}

void H323Connection::OnTransferInitiate(int64_t invokeId, const std::string& callIdentity, const std::string& number) {
  std::string reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!CanTransferLocked() || transferInitiateInvoke_ >= 0) {
      if (EncodeCallTransferError(invokeId, CallTransferErrorCode::InvalidCallState, reply)) {
        // answered below, outside the lock
      }
    } else {
      transferInitiateInvoke_ = invokeId;
    }
  }
  if (!reply.empty()) {
    SendSupplementary(reply);
    return;
  }
  QTRACE(2, "H450", "Call " << GetCallToken() << ": transferred to " << number);
  std::string setupApdu;
  std::string transferring = GetRemotePartyNumber();
  if (!EncodeCallTransferSetup(1, callIdentity, transferring, setupApdu))
    EncodeCallTransferSetup(1, callIdentity, "", setupApdu);
  std::string token;
  if (endpoint_.MakeTransferCall(number, token, GetCallToken(), setupApdu) == nullptr) {
    QTRACE(2, "H450", "Call " << GetCallToken() << ": cannot call " << number);
    OnTransferResult(false);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  transferNewToken_ = token;
}

void H323Connection::OnTransferResult(bool ok) {
  int64_t invokeId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    invokeId = transferInitiateInvoke_;
    transferInitiateInvoke_ = -1;
    transferNewToken_.clear();
  }
  if (invokeId < 0) return;
  std::string apdu;
  if (ok) {
    // The new call is up: this one ends, telling the transferring party it worked.
    if (EncodeCallTransferResult(invokeId, CallTransferOperation::Initiate, apdu)) {
      std::lock_guard<std::mutex> lock(h245Mutex_);
      releaseApdu_ = apdu;
    }
    ClearCall(EndedByCallForwarded);
  } else if (EncodeCallTransferError(invokeId, CallTransferErrorCode::EstablishmentFailure, apdu)) {
    SendSupplementary(apdu);
  }
}

void H323Connection::NotifyTransferPrimary(bool ok) {
  std::string primary;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (transferPrimary_.empty() || transferNotified_) return;
    transferNotified_ = true;
    primary = transferPrimary_;
  }
  if (H323Connection* p = endpoint_.FindConnectionWithLock(primary)) {
    p->OnTransferResult(ok);
    p->Unlock();
  }
}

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
    releaseSending_ = sendRelease;  // the signalling thread waits for it before it closes
    ref = callRef_;
    callId = callId_;
    if (sendRelease) q931Cause_ = Q931CauseFromCallEndReason(reason);
  }
  QTRACE(3, "H323", "Clearing call " << GetCallToken() << ": " << CallEndReasonName(reason));
  bool endSession;
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    endSession = h245Started_ && !h245Ended_;
    tunnelHold_ = true;  // a tunnelled EndSessionCommand goes in the Release Complete
  }
  if (endSession) h245_->SendEndSession();
  if (sendRelease) {
    H323SignalPDU rc;
    rc.BuildReleaseComplete(ref, incoming_, callId, Q931CauseFromCallEndReason(reason));
    {
      std::lock_guard<std::mutex> lock(h245Mutex_);
      if (!releaseApdu_.empty())
        rc.GetUserInformation().h323_uu_pdu.h4501SupplementaryService = std::vector<std::string>{releaseApdu_};
    }
    SendSignal(rc);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      releaseSending_ = false;
    }
    releaseCv_.notify_all();
  }
  socket_->Close();
}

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

// --- H.245 and media -------------------------------------------------------------------

void H323Connection::CreateH245() {
  media_ = std::make_unique<CallMedia>(endpoint_.GetRtpIpPortRange());
  media_->SetJitterDelay(endpoint_.GetMinAudioJitterDelay(), endpoint_.GetMaxAudioJitterDelay());
  media_->SetFrameProcessor(endpoint_.CreateFrameProcessor(*this));
  tunnelling_ = !endpoint_.IsH245TunnelingDisabled();
  H245Session::Callbacks cb;
  cb.send = [this](const h245::MultimediaSystemControlMessage& m) { OnH245Send(m); };
  cb.localMediaAddress = [this](unsigned id, MediaAddress& rtp, MediaAddress& rtcp) {
    return media_->LocalAddress(id, rtp, rtcp);
  };
  cb.onRemoteCapabilities = [this](const CapabilityTable& remote) {
    // An empty set only pauses the peer's transmission; a set with audio must share a codec.
    if (!HasAudio(remote) || h245_->FastStartActive()) return;
    const CapabilityTable& local = endpoint_.GetCapabilities();
    for (size_t i = 0; i < local.GetSize(); ++i)
      if (local[i].GetMainType() == Capability::MainType::Audio && remote.FindCapability(local[i].GetFormatName()))
        return;
    QTRACE(2, "H323", "Call " << GetCallToken() << ": no audio codec in common with the peer");
    ClearCall(EndedByCapabilityExchange);
  };
  cb.onChannelOpened = [this](const LogicalChannel& ch) { OnChannelOpened(ch); };
  cb.onChannelClosed = [this](const LogicalChannel& ch) {
    {
      std::lock_guard<std::mutex> lock(h245Mutex_);
      for (auto it = deferredChannels_.begin(); it != deferredChannels_.end(); ++it) {
        if (it->number == ch.number && it->transmit == ch.transmit) {
          deferredChannels_.erase(it);
          return;
        }
      }
    }
    media_->StopChannel(ch);
  };
  cb.onUserInputTone = [this](char tone, unsigned durationMs) { endpoint_.OnUserInputTone(*this, tone, durationMs); };
  cb.onEndSession = [this] {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    h245Ended_ = true;
    h245EndedAt_ = std::chrono::steady_clock::now();
  };
  cb.onFailure = [this](H245Session::Failure failure, const std::string& why) {
    QTRACE(2, "H323", "Call " << GetCallToken() << ": H.245 failed: " << why);
    bool caps = failure == H245Session::Failure::CapabilityExchange ||
                failure == H245Session::Failure::NoCommonCapabilities;
    ClearCall(caps ? EndedByCapabilityExchange : EndedByTransportFail);
  };
  H245Session::Options options;
  options.autoOpenTransmit = !incoming_;  // the called party sends once it answers or alerts with media
  h245_ = std::make_unique<H245Session>(endpoint_.GetCapabilities(), std::move(cb), options);
  mediaAllowed_ = !incoming_;
}

void H323Connection::OnChannelOpened(const LogicalChannel& ch) {
  {
    // Opening devices and threads waits until the Connect is out (or was reported).
    std::lock_guard<std::mutex> lock(h245Mutex_);
    if (deferChannels_) {
      deferredChannels_.push_back(ch);
      return;
    }
  }
  // RTP is accepted only from the host the peer named for its media.
  if (ch.transmit && ch.mediaAddress.IsValid())
    media_->SetExpectedPeer(ch.mediaAddress.ip);
  else if (!ch.transmit && ch.peerControlAddress.IsValid())
    media_->SetExpectedPeer(ch.peerControlAddress.ip);
  bool ok = media_->StartChannel(ch, [this](bool isEncoding, unsigned bufferSize, Codec& codec) {
    auto channel = endpoint_.OpenAudioChannel(*this, isEncoding, bufferSize, codec);
    if (!channel)
      channel = OpenSoundChannel(endpoint_.GetSoundChannelSettings(), isEncoding, bufferSize, codec.SampleRate());
    return channel;
  });
  if (!ok) QTRACE(1, "H323", "Call " << GetCallToken() << ": cannot start the media of channel " << ch.number);
}

void H323Connection::StartDeferredChannels() {
  std::vector<LogicalChannel> channels;
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    deferChannels_ = false;
    channels.swap(deferredChannels_);
  }
  for (const auto& ch : channels) OnChannelOpened(ch);
}

void H323Connection::OnH245Send(const h245::MultimediaSystemControlMessage& msg) {
  std::vector<uint8_t> data;
  std::string error;
  if (!per::encode(msg, data, &error)) {
    QTRACE(1, "H245", "Cannot encode " << H245Session::MessageName(msg) << ": " << error);
    return;
  }
  QTRACE(4, "H245", "Call " << GetCallToken() << ": sending " << H245Session::MessageName(msg));
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    h245Queue_.emplace_back(data.begin(), data.end());
  }
  FlushH245();
}

void H323Connection::FlushH245() {
  std::lock_guard<std::mutex> lock(h245Mutex_);
  if (h245Queue_.empty()) return;
  if (h245Socket_) {
    if (!h245Socket_->IsOpen()) return;
    SocketByteStream stream(*h245Socket_);
    for (const auto& m : h245Queue_)
      if (!tpkt::writeFrame(stream, std::vector<uint8_t>(m.begin(), m.end()))) break;
    h245Queue_.clear();
    return;
  }
  if (!tunnelling_ || tunnelHold_) return;
  uint16_t ref;
  std::string callId;
  {
    std::lock_guard<std::mutex> l(mutex_);
    if (!signalStarted_ || releaseDone_) return;
    ref = callRef_;
    callId = callId_;
  }
  H323SignalPDU facility;
  facility.BuildFacility(ref, incoming_, callId);
  auto& uu = facility.GetUserInformation().h323_uu_pdu;
  uu.h245Tunneling = true;
  uu.h245Control = std::move(h245Queue_);
  h245Queue_.clear();
  WritePDU(facility);
}

bool H323Connection::SendSignal(H323SignalPDU& pdu) {
  std::lock_guard<std::mutex> lock(h245Mutex_);
  if (pdu.HasUserInformation()) {
    auto& uu = pdu.GetUserInformation().h323_uu_pdu;
    uu.h245Tunneling = tunnelling_;
    if (tunnelling_ && !h245Socket_ && !h245Queue_.empty()) {
      uu.h245Control = std::move(h245Queue_);
      h245Queue_.clear();
    }
  }
  return WritePDU(pdu);
}

void H323Connection::StartH245() {
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    if (h245Started_ || h245Stopped_) return;
    bool transport = h245Socket_ != nullptr;
    if (!transport && tunnelling_) {
      std::lock_guard<std::mutex> l(mutex_);
      transport = signalStarted_ && !releaseDone_;
    }
    if (!transport) return;
    // The called party answers a fast start offer before it begins H.245.
    if (incoming_ && !fastStartOffer_.empty() && !fastStartAnswered_) return;
    h245Started_ = true;
  }
  QTRACE(3, "H323", "Call " << GetCallToken() << ": starting H.245 " << (IsH245Tunnelling() ? "tunnelled" : "channel"));
  h245_->Start();
}

void H323Connection::AllowMedia() {
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    if (mediaAllowed_) return;
    mediaAllowed_ = true;
  }
  h245_->SetAutoOpenTransmit(true);
}

void H323Connection::AnswerFastStart(per::Optional<std::vector<std::string>>& field,
                                     per::Optional<h225::TransportAddress>& h245) {
  std::vector<std::string> offer;
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    if (!tunnelling_ && h245Listener_) SetTransportAddressPDU(h245.ensure(), h245Listener_->GetIp(), h245Listener_->GetPort());
    if (fastStartAnswered_) return;
    fastStartAnswered_ = true;
    offer = fastStartOffer_;
  }
  if (offer.empty()) return;
  std::vector<std::string> answer;
  if (h245_->AnswerFastStart(offer, answer)) {
    field = answer;
    QTRACE(3, "H323", "Call " << GetCallToken() << ": fast start accepted");
  } else {
    QTRACE(3, "H323", "Call " << GetCallToken() << ": fast start offer not usable, going on with H.245");
  }
}

void H323Connection::HandleH245Fields(const H323SignalPDU& pdu) {
  if (!pdu.HasUserInformation()) return;
  const auto& uu = pdu.GetUserInformation().h323_uu_pdu;
  H245Fields f = GetH245Fields(pdu);
  const auto& body = pdu.GetBody();
  bool peerTunnels = uu.h245Tunneling.present && uu.h245Tunneling.val;
  const std::string token = GetCallToken();
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    // The first answers of the called party (and the Setup) say whether H.245 is tunnelled.
    bool decisive = body.is_setup() || body.is_callProceeding() || body.is_alerting() || body.is_connect() ||
                    body.is_progress();
    if (tunnelling_ && !h245Started_ && ((decisive && !peerTunnels) || f.startH245)) {
      tunnelling_ = false;
      QTRACE(3, "H323", "Call " << token << ": the peer does not tunnel H.245");
    }
  }
  if (!incoming_ && f.fastStart && !h245_->FastStartActive()) {
    bool offered;
    {
      std::lock_guard<std::mutex> lock(h245Mutex_);
      offered = fastStartOffered_;
    }
    if (offered) {
      if (h245_->HandleFastStartAnswer(*f.fastStart))
        QTRACE(3, "H323", "Call " << GetCallToken() << ": fast start accepted by the peer");
      else
        h245_->FastStartDeclined();
    }
  }
  if (!incoming_ && f.fastConnectRefused) h245_->FastStartDeclined();
  if (uu.h245Control && !uu.h245Control->empty() && !body.is_releaseComplete()) {
    if (!IsH245Tunnelling()) {
      QTRACE(2, "H245", "Call " << GetCallToken() << ": tunnelled H.245 while tunnelling is off, ignored");
    } else {
      {
        std::lock_guard<std::mutex> lock(h245Mutex_);
        tunnelHold_ = true;  // the answers go together in one message
      }
      for (const auto& m : *uu.h245Control)
        h245_->HandleEncoded(reinterpret_cast<const uint8_t*>(m.data()), m.size());
      StartH245();
      {
        std::lock_guard<std::mutex> lock(h245Mutex_);
        tunnelHold_ = false;
      }
      FlushH245();
    }
  }
  if (f.h245Address && !IsH245Tunnelling()) {
    IpAddress ip;
    uint16_t port = 0;
    if (GetTransportAddressPDU(*f.h245Address, ip, port) && !ip.IsAny() && port != 0) ConnectH245(ip, port);
  }
}

void H323Connection::ConnectH245(const IpAddress& ip, uint16_t port) {
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    if (h245Socket_ || h245Stopped_) return;
  }
  auto socket = std::make_unique<TcpSocket>();
  if (!socket->Connect(ip, port, endpoint_.GetConnectTimeout(), &endpoint_.GetTCPPortRange())) {
    QTRACE(2, "H245", "Call " << GetCallToken() << ": cannot connect the H.245 channel to " << ip.ToString() << ":"
                              << port);
    return;
  }
  QTRACE(3, "H245", "Call " << GetCallToken() << ": H.245 channel connected to " << ip.ToString() << ":" << port);
  RunH245Channel(std::move(socket));
}

bool H323Connection::ListenH245(h225::TransportAddress& address) {
  std::lock_guard<std::mutex> lock(h245Mutex_);
  if (h245Stopped_ || h245Socket_) return false;
  if (!h245Listener_) {
    auto listener = std::make_unique<H323ListenerTCP>(socket_->LocalIp(), 0, true);
    if (!listener->Open()) {
      QTRACE(1, "H245", "Cannot listen for an H.245 channel");
      return false;
    }
    listener->Start([this](std::unique_ptr<TcpSocket> s) {
      QTRACE(3, "H245", "H.245 channel accepted from " << s->PeerIp().ToString() << ":" << s->PeerPort());
      RunH245Channel(std::move(s));
    });
    h245Listener_ = std::move(listener);
  }
  SetTransportAddressPDU(address, h245Listener_->GetIp(), h245Listener_->GetPort());
  return true;
}

void H323Connection::RunH245Channel(std::unique_ptr<TcpSocket> socket) {
  std::lock_guard<std::mutex> lock(h245Mutex_);
  if (h245Socket_ || h245Stopped_) {
    socket->Close();
    return;
  }
  h245Socket_ = std::move(socket);
  h245Thread_ = std::thread([this] { H245Main(); });
}

void H323Connection::H245Main() {
  qtrace::SetThreadName("h245");
  TcpSocket* socket;
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    socket = h245Socket_.get();
  }
  FlushH245();
  StartH245();
  TimedSocketStream stream(*socket, endpoint_.GetSignallingTimeout());
  for (;;) {
    int w = socket->WaitReadable(TimerWaitMs(true));
    if (w == 0) {
      h245_->Tick();
      continue;
    }
    std::vector<uint8_t> payload;
    tpkt::ReadStatus status = w < 0 ? tpkt::ReadStatus::Closed : tpkt::readFrame(stream, payload);
    if (status != tpkt::ReadStatus::Ok) {
      bool ended;
      {
        std::lock_guard<std::mutex> lock(h245Mutex_);
        ended = h245Ended_ || h245Stopped_;
      }
      if (!ended && GetPhase() < ShuttingDownPhase) {
        QTRACE(2, "H245", "Call " << GetCallToken() << ": H.245 channel " << tpkt::statusText(status));
        ClearCall(EndedByTransportFail);
      }
      break;
    }
    if (!h245_->HandleEncoded(payload.data(), payload.size()))
      QTRACE(2, "H245", "Call " << GetCallToken() << ": H.245 message not understood");
  }
  QTRACE(4, "H245", "Call " << GetCallToken() << ": H.245 channel ended");
}

void H323Connection::StopH245() {
  std::unique_ptr<H323ListenerTCP> listener;
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    h245Stopped_ = true;
    listener = std::move(h245Listener_);
    if (h245Socket_) h245Socket_->Close();
  }
  if (listener) listener->Close();
  if (h245Thread_.joinable() && h245Thread_.get_id() != std::this_thread::get_id()) h245Thread_.join();
}

bool H323Connection::CheckTimers() {
  using Clock = std::chrono::steady_clock;
  bool tick, endedLong;
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    tick = h245Started_ && !h245Socket_;
    endedLong = h245Ended_ && Clock::now() - h245EndedAt_ > std::chrono::milliseconds(1000);
  }
  if (tick) h245_->Tick();
  if (endedLong) {
    // The peer ended H.245 but sends no Release Complete.
    ClearCall(EndedByRemoteUser);
    return false;
  }
  unsigned limit = durationLimit_;
  if (limit > 0) {
    Time connected;
    Phase phase;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connected = connectTime_;
      phase = phase_;
    }
    if (phase == EstablishedPhase && std::chrono::system_clock::now() - connected >= std::chrono::seconds(limit)) {
      QTRACE(2, "H323", "Call " << GetCallToken() << ": duration limit of " << limit << " s reached");
      ClearCall(EndedByDurationLimit);
      return false;
    }
  }
  return true;
}

int H323Connection::TimerWaitMs(bool h245Timers) const {
  using namespace std::chrono;
  constexpr int64_t kTimerCheckMs = 1000;
  int64_t wait = kTimerCheckMs;
  const auto now = steady_clock::now();
  auto until = [&](steady_clock::time_point t) {
    wait = std::min<int64_t>(wait, std::max<int64_t>(0, duration_cast<milliseconds>(t - now).count() + 1));
  };
  if (h245Timers) {
    if (auto next = h245_->NextDeadline()) until(*next);
  }
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    if (h245Ended_) until(h245EndedAt_ + milliseconds(1000));
  }
  if (unsigned limit = durationLimit_; limit > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (phase_ == EstablishedPhase) {
      auto left = duration_cast<milliseconds>(connectTime_ + seconds(limit) - system_clock::now()).count();
      wait = std::min<int64_t>(wait, std::max<int64_t>(0, left + 1));
    }
  }
  return static_cast<int>(wait);
}

bool H323Connection::IsFastStart() const { return h245_->FastStartActive(); }

bool H323Connection::IsH245Tunnelling() const {
  std::lock_guard<std::mutex> lock(h245Mutex_);
  return tunnelling_ && !h245Socket_;
}

bool H323Connection::HasH245() const {
  std::lock_guard<std::mutex> lock(h245Mutex_);
  return h245Started_;
}

void H323Connection::SetDurationLimit(unsigned seconds) { durationLimit_ = seconds; }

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

void H323Connection::Finish() {
  {
    // A clearing made on another thread may still be writing its Release Complete: the
    // peer must get it before the connection closes.
    std::unique_lock<std::mutex> lock(mutex_);
    releaseCv_.wait_for(lock, std::chrono::seconds(2), [this] { return !releaseSending_; });
  }
  socket_->Close();
  StopH245();
  media_->Close();
  NotifyTransferPrimary(false);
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
  // The call no longer runs for the endpoint when the hook hears of its end (a reaper joins
  // this thread, so it waits for the hook).
  endpoint_.ConnectionFinished(*this);
  if (announced) {
    QTRACE(2, "H323", "Call " << token << " cleared: " << CallEndReasonName(GetCallEndReason()));
    endpoint_.OnConnectionCleared(*this, token);
  }
}

}  // namespace h323
