// H323Connection: the bridge to the H.245 session: its wiring to the call, the transport of
// its messages (tunnelled in call-signalling messages or on a TCP channel of its own), and
// when it starts and stops.
#include "h323/endpoint/Connection.h"

#include <thread>

#include "h323/endpoint/EndPoint.h"
#include "h323/endpoint/ConnectionSupport.h"
#include "h323/per/Codec.h"
#include "platform/Trace.h"

namespace h323 {

using connection_support::GetH245Fields;
using connection_support::H245Fields;
using connection_support::HasAudio;
using connection_support::TimedSocketStream;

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
  std::vector<std::string> opening;  // the H.245 of the caller's Setup, to be answered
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
    if (FastStartAnswerPendingLocked()) return;
    h245Started_ = true;
    opening.swap(setupH245_);
  }
  QTRACE(3, "H323", "Call " << GetCallToken() << ": starting H.245 " << (IsH245Tunnelling() ? "tunnelled" : "channel")
                            << (opening.empty() ? "" : " in answer to the H.245 of the Setup"));
  if (opening.empty())
    h245_->Start();
  else
    h245_->StartInAnswer(opening);
}

void H323Connection::StartH245InSetup(H323SignalPDU& setup, bool fastStartOffered) {
  std::vector<std::string> messages;
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    if (!tunnelling_ || h245Started_ || h245Stopped_ || !endpoint_.IsH245InSetup()) return;
    h245Started_ = true;
    tunnelHold_ = true;  // what the session sends now goes in the Setup
  }
  QTRACE(3, "H323", "Call " << GetCallToken() << ": starting H.245 in the Setup");
  h245_->Start();
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    messages.swap(h245Queue_);
    tunnelHold_ = false;
    setupH245Sent_ = messages;
  }
  if (messages.empty()) return;
  auto& uu = setup.GetUserInformation().h323_uu_pdu;
  if (fastStartOffered)
    uu.h323_message_body.setup().parallelH245Control = messages;
  else
    uu.h245Control = messages;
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
    // (H.245 we started in our Setup counts as not started until the peer shows it tunnels.)
    const bool inSetupOnly = !setupH245Sent_.empty();
    if (tunnelling_ && (!h245Started_ || inSetupOnly) && ((decisive && !peerTunnels) || f.startH245)) {
      tunnelling_ = false;
      QTRACE(3, "H323", "Call " << token << ": the peer does not tunnel H.245");
      // What our Setup carried goes again, first, on the H.245 connection.
      h245Queue_.insert(h245Queue_.begin(), setupH245Sent_.begin(), setupH245Sent_.end());
      setupH245Sent_.clear();
    } else if (decisive && peerTunnels) {
      setupH245Sent_.clear();
    }
  }
  HandleFastStartAnswer(f.fastStart, f.fastConnectRefused);
  // The peer's H.245: tunnelled, or beside the fast start offer of a Setup.
  std::vector<std::string> control;
  if (uu.h245Control) control = *uu.h245Control;
  if (const auto* setup = body.if_setup(); setup && setup->parallelH245Control)
    control.insert(control.end(), setup->parallelH245Control->begin(), setup->parallelH245Control->end());
  if (!control.empty() && !body.is_releaseComplete()) {
    bool keep = false;
    if (incoming_ && body.is_setup()) {
      // Answered together with the fast start offer, as established stacks answer.
      std::lock_guard<std::mutex> lock(h245Mutex_);
      keep = FastStartAnswerPendingLocked() && tunnelling_;
      if (keep) setupH245_ = control;
    }
    if (keep) {
      QTRACE(4, "H245", "Call " << GetCallToken() << ": " << control.size()
                                << " H.245 messages of the Setup wait for the fast start answer");
    } else if (!IsH245Tunnelling()) {
      QTRACE(2, "H245", "Call " << GetCallToken() << ": tunnelled H.245 while tunnelling is off, ignored");
    } else {
      {
        std::lock_guard<std::mutex> lock(h245Mutex_);
        tunnelHold_ = true;  // the answers go together in one message
      }
      for (const auto& m : control) h245_->HandleEncoded(reinterpret_cast<const uint8_t*>(m.data()), m.size());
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

bool H323Connection::IsH245Tunnelling() const {
  std::lock_guard<std::mutex> lock(h245Mutex_);
  return tunnelling_ && !h245Socket_;
}

bool H323Connection::HasH245() const {
  std::lock_guard<std::mutex> lock(h245Mutex_);
  return h245Started_;
}

bool H323Connection::SendUserInputTone(char tone, unsigned durationMs, unsigned, unsigned) {
  {
    std::lock_guard<std::mutex> lock(h245Mutex_);
    if (!h245Started_ || h245Stopped_) return false;
  }
  return h245_->SendUserInputTone(tone, durationMs);
}

}  // namespace h323
