#include "h323/h245/H245Session.h"

#include <algorithm>
#include <random>

#include "h323/per/Codec.h"
#include "platform/Trace.h"

namespace h323 {
namespace {

constexpr unsigned kMaxMsdRetries = 10;  // N100
constexpr uint32_t kNumberMask = 0xFFFFFF;

uint32_t RandomDeterminationNumber() {
  static std::mutex m;
  static std::mt19937 rng{std::random_device{}()};
  std::lock_guard<std::mutex> lock(m);
  return static_cast<uint32_t>(rng()) & kNumberMask;
}

}  // namespace

H245Session::H245Session(const CapabilityTable& local, Callbacks callbacks, Options options)
    : local_(local), cb_(std::move(callbacks)), opt_(options) {}

H245Session::~H245Session() = default;

std::string H245Session::MessageName(const h245::MultimediaSystemControlMessage& msg) {
  std::string name = msg.alternativeName();
  const per::Choice* inner = nullptr;
  if (auto* r = msg.if_request()) inner = r;
  if (auto* r = msg.if_response()) inner = r;
  if (auto* c = msg.if_command()) inner = c;
  if (auto* i = msg.if_indication()) inner = i;
  if (inner != nullptr) name += std::string(" ") + inner->alternativeName();
  return name;
}

void H245Session::Send(const h245::MultimediaSystemControlMessage& msg) {
  QTRACE(4, "H245", "send " << MessageName(msg));
  if (cb_.send) cb_.send(msg);
}

void H245Session::Fail(Failure failure, const std::string& why) {
  QTRACE(2, "H245", "procedure failed: " << why);
  if (cb_.onFailure) cb_.onFailure(failure, why);
}

bool H245Session::LocalAddresses(MediaAddress& rtp, MediaAddress& rtcp) {
  if (!cb_.localMediaAddress) return false;
  return cb_.localMediaAddress(1, rtp, rtcp) && rtp.port != 0;
}

void H245Session::Start() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (started_ || ended_) return;
  started_ = true;
  SendCapabilitySet();
  if (msd_ == MsdState::Idle) SendMasterSlaveDetermination();
}

void H245Session::StartInAnswer(const std::vector<std::string>& opening) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (ended_) return;
  const bool starting = !started_;
  started_ = true;
  if (starting) SendCapabilitySet();
  for (const std::string& m : opening) HandleEncoded(reinterpret_cast<const uint8_t*>(m.data()), m.size());
  if (starting && !ended_ && msd_ == MsdState::Idle) SendMasterSlaveDetermination();
}

// --- Capability exchange -------------------------------------------------------------------

void H245Session::SendCapabilitySet() {
  h245::MultimediaSystemControlMessage m;
  auto& tcs = m.set_request().set_terminalCapabilitySet();
  tcsSequence_ = (tcsSequence_ + 1) & 0xFF;
  tcs.sequenceNumber = tcsSequence_;
  tcs.protocolIdentifier = per::ObjectId{0, 0, 8, 245, 0, 3};
  auto& mux = tcs.multiplexCapability.emplace().set_h2250Capability();
  mux.maximumAudioDelayJitter = 250;
  for (auto* mp : {&mux.receiveMultipointCapability, &mux.transmitMultipointCapability,
                   &mux.receiveAndTransmitMultipointCapability})
    mp->mediaDistributionCapability.emplace_back();
  local_.BuildPDU(tcs);
  tcs_ = TcsState::AwaitingAck;
  tcsDeadline_ = Clock::now() + opt_.responseTimeout;
  Send(m);
}

void H245Session::OnTerminalCapabilitySet(const h245::TerminalCapabilitySet& pdu) {
  CapabilityTable table;
  std::string error;
  h245::MultimediaSystemControlMessage reply;
  if (!table.ParsePDU(pdu, &error)) {
    QTRACE(2, "H245", "capability set refused: " << error);
    auto& rej = reply.set_response().set_terminalCapabilitySetReject();
    rej.sequenceNumber = pdu.sequenceNumber;
    rej.cause.select(h245::TerminalCapabilitySetReject_cause::e_undefinedTableEntryUsed);
    Send(reply);
    return;
  }
  reply.set_response().set_terminalCapabilitySetAck().sequenceNumber = pdu.sequenceNumber;
  Send(reply);
  remote_ = std::move(table);
  haveRemoteCaps_ = true;
  QTRACE(3, "H245", "peer capabilities: " << remote_.GetSize() << " known, " << remote_.UnknownEntries()
                                           << " unknown");
  if (cb_.onRemoteCapabilities) cb_.onRemoteCapabilities(remote_);
  if (!pdu.capabilityTable) {
    // An empty set asks us to stop sending until a new set arrives.
    std::vector<unsigned> numbers;
    for (auto& [n, ch] : transmit_) numbers.push_back(n);
    for (unsigned n : numbers) CloseTransmitLocked(n);
    return;
  }
  CheckAutoOpen();
}

void H245Session::OnTerminalCapabilitySetAck(const h245::TerminalCapabilitySetAck& pdu) {
  if (tcs_ != TcsState::AwaitingAck || static_cast<unsigned>(pdu.sequenceNumber) != tcsSequence_) return;
  tcs_ = TcsState::Acknowledged;
  CheckAutoOpen();
}

void H245Session::OnTerminalCapabilitySetReject(const h245::TerminalCapabilitySetReject& pdu) {
  if (tcs_ != TcsState::AwaitingAck || static_cast<unsigned>(pdu.sequenceNumber) != tcsSequence_) return;
  tcs_ = TcsState::Rejected;
  Fail(Failure::CapabilityExchange, std::string("capability set rejected: ") + pdu.cause.alternativeName());
}

// --- Master-slave determination ------------------------------------------------------------

void H245Session::SendMasterSlaveDetermination() {
  determinationNumber_ = RandomDeterminationNumber();
  h245::MultimediaSystemControlMessage m;
  auto& msd = m.set_request().set_masterSlaveDetermination();
  msd.terminalType = opt_.terminalType;
  msd.statusDeterminationNumber = determinationNumber_;
  msd_ = MsdState::OutgoingAwaitingResponse;
  msdDeadline_ = Clock::now() + opt_.responseTimeout;
  Send(m);
}

void H245Session::OnMasterSlaveDetermination(const h245::MasterSlaveDetermination& pdu) {
  enum { Master, Slave, Indeterminate } status;
  if (static_cast<unsigned>(pdu.terminalType) < opt_.terminalType) {
    status = Master;
  } else if (static_cast<unsigned>(pdu.terminalType) > opt_.terminalType) {
    status = Slave;
  } else {
    if (msd_ != MsdState::OutgoingAwaitingResponse) determinationNumber_ = RandomDeterminationNumber();
    uint32_t diff = (static_cast<uint32_t>(pdu.statusDeterminationNumber) - determinationNumber_) & kNumberMask;
    if (diff == 0 || diff == 0x800000)
      status = Indeterminate;
    else
      status = diff < 0x800000 ? Master : Slave;
  }
  h245::MultimediaSystemControlMessage reply;
  if (status == Indeterminate) {
    if (msd_ == MsdState::OutgoingAwaitingResponse) {
      if (++msdRetries_ >= kMaxMsdRetries) {
        msd_ = MsdState::Failed;
        Fail(Failure::MasterSlave, "master-slave determination stayed indeterminate");
        return;
      }
      SendMasterSlaveDetermination();
      return;
    }
    reply.set_response().set_masterSlaveDeterminationReject().cause.select(
        h245::MasterSlaveDeterminationReject_cause::e_identicalNumbers);
    Send(reply);
    return;
  }
  master_ = status == Master;
  auto& ack = reply.set_response().set_masterSlaveDeterminationAck();
  if (master_)
    ack.decision.set_slave();
  else
    ack.decision.set_master();
  msd_ = MsdState::IncomingAwaitingResponse;
  msdDeadline_ = Clock::now() + opt_.responseTimeout;
  Send(reply);
}

void H245Session::OnMasterSlaveDeterminationAck(const h245::MasterSlaveDeterminationAck& pdu) {
  bool weAreMaster = pdu.decision.is_master();
  if (msd_ == MsdState::OutgoingAwaitingResponse) {
    master_ = weAreMaster;
    h245::MultimediaSystemControlMessage reply;
    auto& ack = reply.set_response().set_masterSlaveDeterminationAck();
    if (master_)
      ack.decision.set_slave();
    else
      ack.decision.set_master();
    Send(reply);
  } else if (msd_ == MsdState::IncomingAwaitingResponse) {
    if (weAreMaster != master_) {
      msd_ = MsdState::Failed;
      Fail(Failure::MasterSlave, "master-slave determination answers disagree");
      return;
    }
  } else {
    return;
  }
  msd_ = MsdState::Determined;
  QTRACE(3, "H245", "master-slave determination: " << (master_ ? "master" : "slave"));
  if (cb_.onMasterSlave) cb_.onMasterSlave(master_);
  CheckAutoOpen();
}

void H245Session::OnMasterSlaveDeterminationReject() {
  if (msd_ != MsdState::OutgoingAwaitingResponse) return;
  if (++msdRetries_ >= kMaxMsdRetries) {
    msd_ = MsdState::Failed;
    Fail(Failure::MasterSlave, "master-slave determination rejected too often");
    return;
  }
  SendMasterSlaveDetermination();
}

// --- Logical channels ----------------------------------------------------------------------

void H245Session::CheckAutoOpen() {
  if (!opt_.autoOpenTransmit || ended_ || !haveRemoteCaps_ || msd_ != MsdState::Determined || fastStartActive_ ||
      fastStartPending_)
    return;
  if (!transmit_.empty()) return;
  for (auto& [n, p] : outgoing_)
    if (!p.closing) return;
  if (remote_.IsEmpty()) return;
  if (!OpenTransmitChannelLocked(0)) Fail(Failure::NoCommonCapabilities, "no audio codec in common with the peer");
}

void H245Session::SetAutoOpenTransmit(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  opt_.autoOpenTransmit = on;
  CheckAutoOpen();
}

bool H245Session::OpenTransmitChannel() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (ended_) return false;
  return OpenTransmitChannelLocked(0);
}

bool H245Session::OpenTransmitChannelLocked(size_t startIndex) {
  MediaAddress rtp, rtcp;
  for (size_t i = startIndex; i < local_.GetSize(); ++i) {
    const Capability& cap = local_[i];
    if (cap.GetMainType() != Capability::MainType::Audio) continue;
    auto* remoteCap = remote_.FindCapability(cap.GetFormatName());
    if (remoteCap == nullptr) continue;
    if (!LocalAddresses(rtp, rtcp)) {
      QTRACE(1, "H245", "no media session for a transmit channel");
      return false;
    }
    auto chosen = std::shared_ptr<AudioCapability>(static_cast<AudioCapability*>(cap.Clone().release()));
    unsigned remoteRx = static_cast<const AudioCapability*>(remoteCap)->GetRxFramesInPacket();
    chosen->SetTxFramesInPacket(std::min(chosen->GetTxFramesInPacket(), remoteRx));

    unsigned number = nextChannelNumber_++;
    h245::MultimediaSystemControlMessage m;
    auto& olc = m.set_request().set_openLogicalChannel();
    olc.forwardLogicalChannelNumber = number;
    chosen->OnSendingDataType(olc.forwardLogicalChannelParameters.dataType);
    auto& h2250 = olc.forwardLogicalChannelParameters.multiplexParameters.set_h2250LogicalChannelParameters();
    h2250.sessionID = 1;
    h2250.mediaGuaranteedDelivery = false;
    SetH245Address(h2250.mediaControlChannel.emplace(), rtcp);
    h2250.mediaControlGuaranteedDelivery = false;
    h2250.silenceSuppression = false;
    if (chosen->GetPayloadType() >= 96) h2250.dynamicRTPPayloadType = chosen->GetPayloadType();

    PendingChannel pending;
    pending.channel.number = number;
    pending.channel.transmit = true;
    pending.channel.capability = chosen;
    pending.channel.payloadType = chosen->GetPayloadType();
    pending.deadline = Clock::now() + opt_.responseTimeout;
    outgoing_[number] = pending;
    transmitCandidate_ = i + 1;
    QTRACE(3, "H245", "opening transmit channel " << number << " with " << chosen->GetFormatName());
    Send(m);
    return true;
  }
  return false;
}

void H245Session::OnOpenLogicalChannelAck(const h245::OpenLogicalChannelAck& pdu) {
  auto it = outgoing_.find(static_cast<unsigned>(pdu.forwardLogicalChannelNumber));
  if (it == outgoing_.end() || it->second.closing) return;
  LogicalChannel ch = it->second.channel;
  outgoing_.erase(it);
  const h245::H2250LogicalChannelAckParameters* ack = nullptr;
  if (pdu.forwardMultiplexAckParameters)
    ack = pdu.forwardMultiplexAckParameters->if_h2250LogicalChannelAckParameters();
  if (ack == nullptr || !ack->mediaChannel || !GetH245Address(*ack->mediaChannel, ch.mediaAddress) ||
      !ch.mediaAddress.IsValid()) {
    QTRACE(2, "H245", "channel " << ch.number << " acknowledged without a usable media address");
    h245::MultimediaSystemControlMessage m;
    auto& clc = m.set_request().set_closeLogicalChannel();
    clc.forwardLogicalChannelNumber = ch.number;
    clc.source.set_lcse();
    Send(m);
    Fail(Failure::ChannelOpen, "transmit channel acknowledged without a media address");
    return;
  }
  if (ack->mediaControlChannel) GetH245Address(*ack->mediaControlChannel, ch.peerControlAddress);
  if (ack->dynamicRTPPayloadType) ch.payloadType = static_cast<uint8_t>(*ack->dynamicRTPPayloadType);
  transmit_[ch.number] = ch;
  QTRACE(3, "H245", "transmit channel " << ch.number << " open to " << ch.mediaAddress.ToString());
  if (cb_.onChannelOpened) cb_.onChannelOpened(ch);
}

void H245Session::OnOpenLogicalChannelReject(const h245::OpenLogicalChannelReject& pdu) {
  auto it = outgoing_.find(static_cast<unsigned>(pdu.forwardLogicalChannelNumber));
  if (it == outgoing_.end() || it->second.closing) return;
  QTRACE(2, "H245", "transmit channel " << it->first << " rejected: " << pdu.cause.alternativeName());
  outgoing_.erase(it);
  if (!OpenTransmitChannelLocked(transmitCandidate_))
    Fail(Failure::NoCommonCapabilities, "the peer rejected every audio channel offered");
}

void H245Session::SendOpenLogicalChannelReject(int64_t number, uint32_t cause) {
  h245::MultimediaSystemControlMessage m;
  auto& rej = m.set_response().set_openLogicalChannelReject();
  rej.forwardLogicalChannelNumber = number;
  rej.cause.select(cause);
  Send(m);
}

void H245Session::OnOpenLogicalChannel(const h245::OpenLogicalChannel& pdu) {
  using Cause = h245::OpenLogicalChannelReject_cause;
  unsigned number = static_cast<unsigned>(pdu.forwardLogicalChannelNumber);
  if (pdu.reverseLogicalChannelParameters) {
    SendOpenLogicalChannelReject(number, Cause::e_unsuitableReverseParameters);
    return;
  }
  const auto& fwd = pdu.forwardLogicalChannelParameters;
  auto* audio = fwd.dataType.if_audioData();
  if (audio == nullptr) {
    SendOpenLogicalChannelReject(number, Cause::e_dataTypeNotSupported);
    return;
  }
  auto* h2250 = fwd.multiplexParameters.if_h2250LogicalChannelParameters();
  if (h2250 == nullptr) {
    SendOpenLogicalChannelReject(number, Cause::e_unspecified);
    return;
  }
  const AudioCapability* known = local_.FindAudio(*audio, true);
  if (known == nullptr) {
    SendOpenLogicalChannelReject(number, Cause::e_dataTypeNotSupported);
    return;
  }
  MediaAddress rtp, rtcp;
  if (!LocalAddresses(rtp, rtcp)) {
    SendOpenLogicalChannelReject(number, Cause::e_unspecified);
    return;
  }
  auto cap = std::shared_ptr<AudioCapability>(static_cast<AudioCapability*>(known->Clone().release()));
  cap->OnReceivedAudioPDU(*audio, true);
  FastStartNotTakenLocked(number);

  // A channel replacing an open one of the same session closes it first.
  if (receive_.count(number) == 0) {
    std::vector<unsigned> old;
    for (auto& [n, ch] : receive_) old.push_back(n);
    for (unsigned n : old) {
      LogicalChannel ch = receive_[n];
      receive_.erase(n);
      if (cb_.onChannelClosed) cb_.onChannelClosed(ch);
    }
  }

  LogicalChannel ch;
  ch.number = number;
  ch.transmit = false;
  ch.sessionId = h2250->sessionID > 0 ? static_cast<unsigned>(h2250->sessionID) : 1;
  ch.capability = cap;
  ch.payloadType = h2250->dynamicRTPPayloadType ? static_cast<uint8_t>(*h2250->dynamicRTPPayloadType)
                                                : cap->GetPayloadType();
  ch.mediaAddress = rtp;
  if (h2250->mediaControlChannel) GetH245Address(*h2250->mediaControlChannel, ch.peerControlAddress);

  h245::MultimediaSystemControlMessage m;
  auto& ack = m.set_response().set_openLogicalChannelAck();
  ack.forwardLogicalChannelNumber = number;
  auto& params = ack.forwardMultiplexAckParameters.emplace().set_h2250LogicalChannelAckParameters();
  params.sessionID = ch.sessionId;
  SetH245Address(params.mediaChannel.emplace(), rtp);
  SetH245Address(params.mediaControlChannel.emplace(), rtcp);
  if (h2250->dynamicRTPPayloadType) params.dynamicRTPPayloadType = *h2250->dynamicRTPPayloadType;
  bool isNew = receive_.count(number) == 0;
  receive_[number] = ch;
  Send(m);
  if (isNew) {
    QTRACE(3, "H245", "receive channel " << number << " open with " << cap->GetFormatName());
    if (cb_.onChannelOpened) cb_.onChannelOpened(ch);
  }
  CheckAutoOpen();
}

void H245Session::OnCloseLogicalChannel(const h245::CloseLogicalChannel& pdu) {
  unsigned number = static_cast<unsigned>(pdu.forwardLogicalChannelNumber);
  h245::MultimediaSystemControlMessage m;
  m.set_response().set_closeLogicalChannelAck().forwardLogicalChannelNumber = number;
  Send(m);
  auto it = receive_.find(number);
  if (it == receive_.end()) return;
  LogicalChannel ch = it->second;
  receive_.erase(it);
  QTRACE(3, "H245", "receive channel " << number << " closed by the peer");
  if (cb_.onChannelClosed) cb_.onChannelClosed(ch);
}

void H245Session::OnCloseLogicalChannelAck(const h245::CloseLogicalChannelAck& pdu) {
  auto it = outgoing_.find(static_cast<unsigned>(pdu.forwardLogicalChannelNumber));
  if (it != outgoing_.end() && it->second.closing) outgoing_.erase(it);
}

void H245Session::OnRequestChannelClose(const h245::RequestChannelClose& pdu) {
  unsigned number = static_cast<unsigned>(pdu.forwardLogicalChannelNumber);
  h245::MultimediaSystemControlMessage m;
  if (transmit_.count(number) == 0) {
    auto& rej = m.set_response().set_requestChannelCloseReject();
    rej.forwardLogicalChannelNumber = number;
    rej.cause.select(0);  // unspecified
    Send(m);
    return;
  }
  m.set_response().set_requestChannelCloseAck().forwardLogicalChannelNumber = number;
  Send(m);
  CloseTransmitLocked(number);
}

void H245Session::CloseTransmitLocked(unsigned number) {
  auto it = transmit_.find(number);
  if (it == transmit_.end()) return;
  LogicalChannel ch = it->second;
  transmit_.erase(it);
  h245::MultimediaSystemControlMessage m;
  auto& clc = m.set_request().set_closeLogicalChannel();
  clc.forwardLogicalChannelNumber = number;
  clc.source.set_lcse();
  PendingChannel pending;
  pending.channel = ch;
  pending.closing = true;
  pending.deadline = Clock::now() + opt_.responseTimeout;
  outgoing_[number] = pending;
  Send(m);
  if (cb_.onChannelClosed) cb_.onChannelClosed(ch);
}

bool H245Session::CloseChannel(unsigned number, bool transmit) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (transmit) {
    if (transmit_.count(number) == 0) return false;
    CloseTransmitLocked(number);
    return true;
  }
  if (receive_.count(number) == 0) return false;
  h245::MultimediaSystemControlMessage m;
  m.set_request().set_requestChannelClose().forwardLogicalChannelNumber = number;
  Send(m);
  return true;
}

// --- User input, end of session, round-trip delay ------------------------------------------

bool H245Session::SendUserInputTone(char tone, unsigned durationMs) {
  static const std::string kTones = "0123456789*#ABCD!";
  char t = static_cast<char>(std::toupper(static_cast<unsigned char>(tone)));
  if (kTones.find(t) == std::string::npos || t == '\0') return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (ended_) return false;
  bool signal = haveRemoteCaps_ && (remote_.FindUserInput(UserInputCapability::SubType::SignalToneH245) != nullptr ||
                                    (t == '!' && remote_.FindUserInput(UserInputCapability::SubType::HookFlashH245)));
  h245::MultimediaSystemControlMessage m;
  auto& uii = m.set_indication().set_userInput();
  if (signal) {
    auto& s = uii.set_signal();
    s.signalType = std::string(1, t);
    if (durationMs > 0) s.duration = std::min<int64_t>(durationMs, 65535);
  } else {
    uii.set_alphanumeric() = std::string(1, t);
  }
  Send(m);
  return true;
}

bool H245Session::SendUserInputString(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (ended_) return false;
  h245::MultimediaSystemControlMessage m;
  m.set_indication().set_userInput().set_alphanumeric() = text;
  Send(m);
  return true;
}

void H245Session::OnUserInput(const h245::UserInputIndication& pdu) {
  const std::string* text = pdu.if_alphanumeric();
  if (auto* ext = pdu.if_extendedAlphanumeric()) text = &ext->alphanumeric;
  if (text != nullptr) {
    QTRACE(4, "H245", "user input \"" << *text << "\"");
    if (cb_.onUserInputString) {
      cb_.onUserInputString(*text);
    } else if (cb_.onUserInputTone) {
      for (char c : *text) cb_.onUserInputTone(c, 0);
    }
    return;
  }
  if (auto* sig = pdu.if_signal()) {
    if (sig->signalType.empty()) return;
    unsigned duration = sig->duration ? static_cast<unsigned>(*sig->duration) : 0;
    QTRACE(4, "H245", "user input tone " << sig->signalType[0]);
    if (cb_.onUserInputTone) cb_.onUserInputTone(sig->signalType[0], duration);
  }
}

void H245Session::SendEndSession() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (ended_) return;
  h245::MultimediaSystemControlMessage m;
  m.set_command().set_endSessionCommand().set_disconnect();
  Send(m);
  ended_ = true;
}

void H245Session::SendRoundTripDelayRequest() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (ended_) return;
  rtdSequence_ = (rtdSequence_ + 1) & 0xFF;
  rtdPending_ = true;
  rtdSent_ = Clock::now();
  h245::MultimediaSystemControlMessage m;
  m.set_request().set_roundTripDelayRequest().sequenceNumber = rtdSequence_;
  Send(m);
}

void H245Session::SendFunctionNotUnderstood(const h245::MultimediaSystemControlMessage& msg) {
  h245::MultimediaSystemControlMessage m;
  auto& fnu = m.set_indication().set_functionNotUnderstood();
  if (auto* r = msg.if_request())
    fnu.set_request() = *r;
  else if (auto* r2 = msg.if_response())
    fnu.set_response() = *r2;
  else if (auto* c = msg.if_command())
    fnu.set_command() = *c;
  else
    return;
  Send(m);
}

// --- Dispatch ------------------------------------------------------------------------------

bool H245Session::HandleEncoded(const uint8_t* data, size_t size) {
  h245::MultimediaSystemControlMessage msg;
  std::string error;
  if (!per::decode(msg, data, size, &error)) {
    QTRACE(2, "H245", "undecodable message: " << error);
    return false;
  }
  return HandleMessage(msg);
}

bool H245Session::HandleMessage(const h245::MultimediaSystemControlMessage& msg) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  QTRACE(4, "H245", "received " << MessageName(msg));
  if (ended_) return true;
  if (auto* req = msg.if_request()) {
    switch (req->which()) {
      case h245::RequestMessage::e_masterSlaveDetermination:
        OnMasterSlaveDetermination(req->masterSlaveDetermination());
        return true;
      case h245::RequestMessage::e_terminalCapabilitySet:
        OnTerminalCapabilitySet(req->terminalCapabilitySet());
        return true;
      case h245::RequestMessage::e_openLogicalChannel:
        OnOpenLogicalChannel(req->openLogicalChannel());
        return true;
      case h245::RequestMessage::e_closeLogicalChannel:
        OnCloseLogicalChannel(req->closeLogicalChannel());
        return true;
      case h245::RequestMessage::e_requestChannelClose:
        OnRequestChannelClose(req->requestChannelClose());
        return true;
      case h245::RequestMessage::e_roundTripDelayRequest: {
        h245::MultimediaSystemControlMessage m;
        m.set_response().set_roundTripDelayResponse().sequenceNumber = req->roundTripDelayRequest().sequenceNumber;
        Send(m);
        return true;
      }
      default:
        SendFunctionNotUnderstood(msg);
        return false;
    }
  }
  if (auto* rsp = msg.if_response()) {
    switch (rsp->which()) {
      case h245::ResponseMessage::e_masterSlaveDeterminationAck:
        OnMasterSlaveDeterminationAck(rsp->masterSlaveDeterminationAck());
        return true;
      case h245::ResponseMessage::e_masterSlaveDeterminationReject:
        OnMasterSlaveDeterminationReject();
        return true;
      case h245::ResponseMessage::e_terminalCapabilitySetAck:
        OnTerminalCapabilitySetAck(rsp->terminalCapabilitySetAck());
        return true;
      case h245::ResponseMessage::e_terminalCapabilitySetReject:
        OnTerminalCapabilitySetReject(rsp->terminalCapabilitySetReject());
        return true;
      case h245::ResponseMessage::e_openLogicalChannelAck:
        OnOpenLogicalChannelAck(rsp->openLogicalChannelAck());
        return true;
      case h245::ResponseMessage::e_openLogicalChannelReject:
        OnOpenLogicalChannelReject(rsp->openLogicalChannelReject());
        return true;
      case h245::ResponseMessage::e_closeLogicalChannelAck:
        OnCloseLogicalChannelAck(rsp->closeLogicalChannelAck());
        return true;
      case h245::ResponseMessage::e_requestChannelCloseAck:
      case h245::ResponseMessage::e_requestChannelCloseReject:
        return true;
      case h245::ResponseMessage::e_roundTripDelayResponse:
        if (rtdPending_ && static_cast<unsigned>(rsp->roundTripDelayResponse().sequenceNumber) == rtdSequence_) {
          rtdPending_ = false;
          auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - rtdSent_).count();
          if (cb_.onRoundTripDelay) cb_.onRoundTripDelay(static_cast<unsigned>(ms));
        }
        return true;
      default:
        return true;  // responses to requests we never make are ignored
    }
  }
  if (auto* cmd = msg.if_command()) {
    if (cmd->is_endSessionCommand()) {
      ended_ = true;
      QTRACE(3, "H245", "peer ended the session");
      if (cb_.onEndSession) cb_.onEndSession();
      return true;
    }
    return true;  // flow control and the like do not concern an audio terminal
  }
  if (auto* ind = msg.if_indication()) {
    if (auto* ui = ind->if_userInput()) OnUserInput(*ui);
    if (ind->is_masterSlaveDeterminationRelease() && msd_ != MsdState::Determined) {
      msd_ = MsdState::Failed;
      Fail(Failure::MasterSlave, "peer released master-slave determination");
    }
    if (ind->is_terminalCapabilitySetRelease()) QTRACE(3, "H245", "peer released its capability set");
    return true;
  }
  return false;
}

void H245Session::Tick(Clock::time_point now) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (ended_) return;
  if (tcs_ == TcsState::AwaitingAck && now >= tcsDeadline_) {
    tcs_ = TcsState::Rejected;
    h245::MultimediaSystemControlMessage m;
    m.set_indication().set_terminalCapabilitySetRelease();
    Send(m);
    Fail(Failure::CapabilityExchange, "capability set not acknowledged in time");
  }
  if ((msd_ == MsdState::OutgoingAwaitingResponse || msd_ == MsdState::IncomingAwaitingResponse) &&
      now >= msdDeadline_) {
    msd_ = MsdState::Failed;
    h245::MultimediaSystemControlMessage m;
    m.set_indication().set_masterSlaveDeterminationRelease();
    Send(m);
    Fail(Failure::MasterSlave, "master-slave determination not answered in time");
  }
  std::vector<unsigned> expired;
  for (auto& [n, p] : outgoing_)
    if (now >= p.deadline) expired.push_back(n);
  for (unsigned n : expired) {
    bool closing = outgoing_[n].closing;
    outgoing_.erase(n);
    if (!closing) {
      h245::MultimediaSystemControlMessage m;
      auto& clc = m.set_request().set_closeLogicalChannel();
      clc.forwardLogicalChannelNumber = n;
      clc.source.set_lcse();
      Send(m);
      Fail(Failure::ChannelOpen, "transmit channel not acknowledged in time");
    }
  }
  if (rtdPending_ && now >= rtdSent_ + opt_.responseTimeout) rtdPending_ = false;
}

std::optional<H245Session::Clock::time_point> H245Session::NextDeadline() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (ended_) return std::nullopt;
  std::optional<Clock::time_point> next;
  auto consider = [&](Clock::time_point t) {
    if (!next || t < *next) next = t;
  };
  if (tcs_ == TcsState::AwaitingAck) consider(tcsDeadline_);
  if (msd_ == MsdState::OutgoingAwaitingResponse || msd_ == MsdState::IncomingAwaitingResponse) consider(msdDeadline_);
  for (const auto& entry : outgoing_) consider(entry.second.deadline);
  if (rtdPending_) consider(rtdSent_ + opt_.responseTimeout);
  return next;
}

// --- State ---------------------------------------------------------------------------------

bool H245Session::IsMasterSlaveDetermined() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return msd_ == MsdState::Determined;
}

bool H245Session::IsMaster() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return master_;
}

bool H245Session::IsLocalCapabilitiesAcknowledged() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return tcs_ == TcsState::Acknowledged;
}

bool H245Session::HasRemoteCapabilities() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return haveRemoteCaps_;
}

CapabilityTable H245Session::GetRemoteCapabilities() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return remote_;
}

std::vector<LogicalChannel> H245Session::GetChannels() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<LogicalChannel> v;
  for (auto& [n, ch] : transmit_) v.push_back(ch);
  for (auto& [n, ch] : receive_) v.push_back(ch);
  return v;
}

bool H245Session::IsEnded() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return ended_;
}

bool H245Session::FastStartActive() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return fastStartActive_;
}

}  // namespace h323
