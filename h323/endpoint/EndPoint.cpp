#include "h323/endpoint/EndPoint.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "platform/Trace.h"

namespace h323 {

namespace {
uint16_t Port(unsigned v) { return static_cast<uint16_t>(std::min(v, 65535u)); }
}  // namespace

H323EndPoint::H323EndPoint() {
  udpPorts_.Set(0, 0);
  tcpPorts_.Set(0, 0);
  rtpPorts_.Set(5000, 5999);
}

H323EndPoint::~H323EndPoint() { ShutDown(); }

void H323EndPoint::ShutDown() {
  RemoveListener(nullptr);
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    acceptCalls_ = false;
  }
  ClearAllCalls(EndedByLocalUser, true);
  RemoveGatekeeper(-1);
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    acceptCalls_ = true;
  }
}

// --- Names -----------------------------------------------------------------------------

void H323EndPoint::SetLocalUserName(const std::string& name) {
  if (name.empty()) return;
  std::lock_guard<std::mutex> lock(namesMutex_);
  aliases_.assign(1, name);
}

std::string H323EndPoint::GetLocalUserName() const {
  std::lock_guard<std::mutex> lock(namesMutex_);
  return aliases_.empty() ? std::string() : aliases_.front();
}

bool H323EndPoint::AddAliasName(const std::string& name) {
  if (name.empty()) return false;
  std::lock_guard<std::mutex> lock(namesMutex_);
  if (std::find(aliases_.begin(), aliases_.end(), name) != aliases_.end()) return false;
  aliases_.push_back(name);
  return true;
}

bool H323EndPoint::RemoveAliasName(const std::string& name) {
  std::lock_guard<std::mutex> lock(namesMutex_);
  auto it = std::find(aliases_.begin(), aliases_.end(), name);
  if (it == aliases_.end() || aliases_.size() == 1) return false;
  aliases_.erase(it);
  return true;
}

std::vector<std::string> H323EndPoint::GetAliasNames() const {
  std::lock_guard<std::mutex> lock(namesMutex_);
  return aliases_;
}

// --- Ports -----------------------------------------------------------------------------

void H323EndPoint::SetTCPPorts(unsigned base, unsigned max) { tcpPorts_.Set(Port(base), Port(max)); }
void H323EndPoint::SetUDPPorts(unsigned base, unsigned max) { udpPorts_.Set(Port(base), Port(max)); }
void H323EndPoint::SetRtpIpPorts(unsigned base, unsigned max) { rtpPorts_.Set(Port(base), Port(max)); }

// --- Listeners -------------------------------------------------------------------------

bool H323EndPoint::StartListener(const H323TransportAddress& iface) {
  IpAddress ip;
  uint16_t port = 0;
  H323TransportAddress address = iface.IsEmpty() ? H323TransportAddress("*") : iface;
  if (!address.GetIpAndPort(ip, port, "tcp")) {
    QTRACE(1, "H323", "Invalid listener address " << iface.AsString());
    return false;
  }
  return StartListener(std::make_unique<H323ListenerTCP>(ip, port, !address.IsShared()));
}

bool H323EndPoint::StartListener(std::unique_ptr<H323ListenerTCP> listener) {
  if (!listener) return false;
  if (!listener->IsOpen() && !listener->Open()) {
    QTRACE(1, "H323", "Cannot listen on " << listener->GetTransportAddress().AsString() << ": "
                                          << std::strerror(errno));
    return false;
  }
  H323ListenerTCP* raw = listener.get();
  H323TransportAddress address = raw->GetTransportAddress();
  raw->Start([this, address](std::unique_ptr<TcpSocket> s) { OnIncomingConnection(std::move(s), address); });
  QTRACE(2, "H323", "Started listener " << address.AsString() << (raw->IsExclusive() ? "" : " (shared)"));
  std::lock_guard<std::mutex> lock(listenersMutex_);
  listeners_.push_back(std::move(listener));
  return true;
}

bool H323EndPoint::RemoveListener(H323ListenerTCP* listener) {
  std::vector<std::unique_ptr<H323ListenerTCP>> removed;
  {
    std::lock_guard<std::mutex> lock(listenersMutex_);
    if (listener == nullptr) {
      removed.swap(listeners_);
    } else {
      auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const auto& l) { return l.get() == listener; });
      if (it == listeners_.end()) return false;
      removed.push_back(std::move(*it));
      listeners_.erase(it);
    }
  }
  for (auto& l : removed) {
    QTRACE(3, "H323", "Stopping listener " << l->GetTransportAddress().AsString());
    l->Close();
  }
  return true;
}

std::vector<H323TransportAddress> H323EndPoint::GetListenerAddresses() const {
  std::lock_guard<std::mutex> lock(listenersMutex_);
  std::vector<H323TransportAddress> list;
  for (const auto& l : listeners_) list.push_back(l->GetTransportAddress());
  return list;
}

std::vector<H323TransportAddress> H323EndPoint::GetInterfaceAddresses(const IpAddress& remote) const {
  std::vector<H323TransportAddress> list;
  std::lock_guard<std::mutex> lock(listenersMutex_);
  for (const auto& l : listeners_) {
    IpAddress ip = l->GetIp();
    if (ip.IsAny()) ip = LocalAddressTowards(remote);
    H323TransportAddress a(ip, l->GetPort());
    if (std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
  }
  return list;
}

void H323EndPoint::OnIncomingConnection(std::unique_ptr<TcpSocket> connection, const H323TransportAddress& listener) {
  ReapConnections();
  QTRACE(4, "H323", "Incoming call-signalling connection from " << connection->PeerIp().ToString() << ":"
                                                                << connection->PeerPort() << " on "
                                                                << listener.AsString());
  std::shared_ptr<H323Connection> conn(new H323Connection(*this, true, std::move(connection)));
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    if (!acceptCalls_) {
      QTRACE(2, "H323", "Shutting down: incoming connection closed");
      return;  // the connection closes its socket when it goes
    }
    connections_.push_back(conn);
  }
  conn->StartIncoming();
}

// --- Calls -----------------------------------------------------------------------------

namespace {

bool IsNumberOrName(const std::string& party) {
  // A bare alias: no address part and not a dotted address.
  return party.find('@') == std::string::npos && party.find('$') == std::string::npos &&
         party.find('.') == std::string::npos && party.find(':') == std::string::npos;
}

}  // namespace

H323Connection* H323EndPoint::MakeCall(const std::string& remoteParty, std::string& token, void*) {
  return MakeTransferCall(remoteParty, token, "", "");
}

H323Connection* H323EndPoint::MakeTransferCall(const std::string& remoteParty, std::string& token,
                                               const std::string& primary, const std::string& setupApdu) {
  ReapConnections();
  token.clear();
  if (remoteParty.empty()) return nullptr;
  std::string alias;
  H323TransportAddress address;
  if (size_t at = remoteParty.find('@'); at != std::string::npos) {
    alias = remoteParty.substr(0, at);
    address = H323TransportAddress(remoteParty.substr(at + 1));
    if (address.IsEmpty()) return nullptr;
  } else if (IsNumberOrName(remoteParty)) {
    alias = remoteParty;
  } else {
    address = H323TransportAddress(remoteParty);
  }
  if (address.IsEmpty() && !IsRegisteredWithGatekeeper()) {
    QTRACE(2, "H323", "Cannot call " << remoteParty << ": not registered and no address");
    return nullptr;
  }
  std::shared_ptr<H323Connection> conn(new H323Connection(*this, false, std::make_unique<TcpSocket>()));
  conn->callRef_ = NextCallReference();
  conn->transferPrimary_ = primary;
  conn->transferSetupApdu_ = setupApdu;
  std::string base = (address.IsEmpty() ? alias : address.AsString()) + "/" + std::to_string(conn->callRef_);
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    if (!acceptCalls_) return nullptr;
    connections_.push_back(conn);
  }
  token = AssignToken(*conn, base);
  QTRACE(3, "H323", "Making call " << token << " to " << remoteParty);
  conn->StartOutgoing(alias, address);
  return conn.get();
}

bool H323EndPoint::ClearCall(const std::string& token, CallEndReason reason) {
  if (token.empty()) return false;  // calls still waiting for their Setup have no token yet
  std::shared_ptr<H323Connection> conn;
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    for (auto& c : connections_)
      if (c->GetCallToken() == token) conn = c;
  }
  if (!conn) return false;
  conn->ClearCall(reason);
  return true;
}

void H323EndPoint::SetCallDurationLimit(const std::string& callIdentifier, unsigned seconds) {
  std::lock_guard<std::mutex> lock(callsMutex_);
  for (auto& c : connections_)
    if (callIdentifier.empty() || c->GetCallIdentifier() == callIdentifier) c->SetDurationLimit(seconds);
}

void H323EndPoint::ClearAllCalls(CallEndReason reason, bool wait) {
  std::vector<std::shared_ptr<H323Connection>> list;
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    list = connections_;
  }
  for (auto& c : list) c->ClearCall(reason);
  list.clear();
  if (!wait) return;
  {
    std::unique_lock<std::mutex> lock(callsMutex_);
    callsCv_.wait(lock, [this] { return connections_.empty(); });
  }
  ReapConnections();
}

H323Connection* H323EndPoint::FindConnectionWithLock(const std::string& token) {
  std::shared_ptr<H323Connection> conn;
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    for (auto& c : connections_)
      if (!token.empty() && c->GetCallToken() == token) conn = c;
  }
  if (!conn) return nullptr;
  conn->userMutex_.lock();
  if (++conn->lockCount_ == 1) conn->lockedSelf_ = conn;
  return conn.get();
}

bool H323EndPoint::HasConnection(const std::string& token) const {
  std::lock_guard<std::mutex> lock(callsMutex_);
  for (const auto& c : connections_)
    if (!token.empty() && c->GetCallToken() == token) return true;
  return false;
}

std::vector<std::string> H323EndPoint::GetAllConnections() const {
  std::lock_guard<std::mutex> lock(callsMutex_);
  std::vector<std::string> tokens;
  for (const auto& c : connections_) {
    std::string t = c->GetCallToken();
    if (!t.empty()) tokens.push_back(t);
  }
  return tokens;
}

std::string H323EndPoint::AssignToken(H323Connection& connection, const std::string& base) {
  std::lock_guard<std::mutex> lock(callsMutex_);
  std::string token = base;
  for (unsigned n = 2;; ++n) {
    bool used = false;
    for (const auto& c : connections_)
      if (c.get() != &connection && c->GetCallToken() == token) used = true;
    if (!used) break;
    token = base + "-" + std::to_string(n);
  }
  std::lock_guard<std::mutex> conn(connection.mutex_);
  connection.token_ = token;
  return token;
}

void H323EndPoint::ConnectionFinished(H323Connection& connection) {
  std::lock_guard<std::mutex> lock(callsMutex_);
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->get() == &connection) {
      finished_.push_back(std::move(*it));
      connections_.erase(it);
      break;
    }
  }
  callsCv_.notify_all();
}

void H323EndPoint::ReapConnections() {
  std::vector<std::shared_ptr<H323Connection>> done;
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    done.swap(finished_);
  }
  for (auto& c : done) c->Join();
}

uint16_t H323EndPoint::NextCallReference() {
  std::lock_guard<std::mutex> lock(callsMutex_);
  if (lastCallRef_ == 0) {
    std::random_device rd;
    lastCallRef_ = static_cast<uint16_t>(rd() % 0x7000 + 1);
  }
  lastCallRef_ = static_cast<uint16_t>(lastCallRef_ % 0x7fff + 1);
  return lastCallRef_;
}

H323Connection::AnswerCallResponse H323EndPoint::OnAnswerCall(H323Connection&, const std::string&,
                                                              const H323SignalPDU&, H323SignalPDU&) {
  return H323Connection::AnswerCallNow;
}

bool H323EndPoint::OnAlerting(H323Connection&, const H323SignalPDU&, const std::string&) { return true; }

void H323EndPoint::OnConnectionEstablished(H323Connection&, const std::string&) {}

void H323EndPoint::OnConnectionCleared(H323Connection&, const std::string&) {}

// --- Capabilities and media ------------------------------------------------------------

void H323EndPoint::SetCapabilities(const CapabilityTable& table) {
  CapabilityTable copy(table);
  std::lock_guard<std::mutex> lock(capabilitiesMutex_);
  capabilities_ = std::move(copy);
}

CapabilityTable H323EndPoint::CopyCapabilities() const {
  std::lock_guard<std::mutex> lock(capabilitiesMutex_);
  return capabilities_;
}

unsigned H323EndPoint::AddAllCapabilities(unsigned descriptor, unsigned simultaneous, const std::string& pattern) {
  std::lock_guard<std::mutex> lock(capabilitiesMutex_);
  size_t before = capabilities_.GetSize();
  capabilities_.AddAllCapabilities(static_cast<int>(descriptor), static_cast<int>(simultaneous), pattern);
  return static_cast<unsigned>(capabilities_.GetSize() - before);
}

unsigned H323EndPoint::AddAllUserInputCapabilities(unsigned descriptor, unsigned simultaneous) {
  std::lock_guard<std::mutex> lock(capabilitiesMutex_);
  size_t before = capabilities_.GetSize();
  capabilities_.AddAllUserInputCapabilities(static_cast<int>(descriptor), static_cast<int>(simultaneous));
  return static_cast<unsigned>(capabilities_.GetSize() - before);
}

void H323EndPoint::SetAudioJitterDelay(unsigned minMs, unsigned maxMs) {
  if (minMs == 0) minMs = 1;
  if (maxMs < minMs) maxMs = minMs;
  minJitterMs_ = minMs;
  maxJitterMs_ = maxMs;
}

std::unique_ptr<qaudio::SoundChannel> H323EndPoint::OpenAudioChannel(H323Connection&, bool isEncoding,
                                                                    unsigned bufferSize, Codec& codec) {
  return OpenSoundChannel(soundSettings_, isEncoding, bufferSize, codec.SampleRate());
}

std::shared_ptr<FrameProcessor> H323EndPoint::CreateFrameProcessor(H323Connection&) { return nullptr; }

void H323EndPoint::OnUserInputTone(H323Connection& connection, char tone, unsigned durationMs) {
  QTRACE(3, "H323", "Call " << connection.GetCallToken() << ": user input tone " << tone << " (" << durationMs
                            << " ms)");
}

// --- Gatekeeper ------------------------------------------------------------------------

void H323EndPoint::SetGatekeeperPassword(const std::string& password, const std::string& username) {
  H323Gatekeeper* gk;
  {
    std::lock_guard<std::mutex> lock(gkMutex_);
    password_ = password;
    gkUsername_ = username;
    gk = gatekeeper_.get();
  }
  if (gk) gk->SetPassword(password, username);
}

void H323EndPoint::SetGatekeeperTimeToLive(unsigned seconds) {
  std::lock_guard<std::mutex> lock(gkMutex_);
  timeToLive_ = seconds;
}

unsigned H323EndPoint::GetGatekeeperTimeToLive() const {
  std::lock_guard<std::mutex> lock(gkMutex_);
  return timeToLive_;
}

void H323EndPoint::SetRasRequestTimeout(int timeoutMs, unsigned retries) {
  std::lock_guard<std::mutex> lock(gkMutex_);
  rasTimeoutMs_ = timeoutMs;
  rasRetries_ = retries;
  if (gatekeeper_) gatekeeper_->SetRequestTimeout(timeoutMs, retries);
}

H323Gatekeeper* H323EndPoint::AcquireGatekeeper(bool mustBeRegistered) {
  std::lock_guard<std::mutex> lock(gkMutex_);
  if (!gatekeeper_ || (mustBeRegistered && !gatekeeper_->IsRegistered())) return nullptr;
  ++gkUsers_;
  return gatekeeper_.get();
}

void H323EndPoint::ReleaseGatekeeper() {
  std::lock_guard<std::mutex> lock(gkMutex_);
  if (gkUsers_ > 0) --gkUsers_;
  gkUsersCv_.notify_all();
}

H323Gatekeeper* H323EndPoint::GetGatekeeper() const {
  std::lock_guard<std::mutex> lock(gkMutex_);
  return gatekeeper_.get();
}

bool H323EndPoint::IsRegisteredWithGatekeeper() const {
  std::lock_guard<std::mutex> lock(gkMutex_);
  return gatekeeper_ && gatekeeper_->IsRegistered();
}

std::string H323EndPoint::GetGatekeeperFailText() const {
  std::lock_guard<std::mutex> lock(gkMutex_);
  if (gatekeeper_) {
    std::string t = gatekeeper_->GetRegistrationFailText();
    if (!t.empty()) return t;
  }
  return failText_;
}

std::unique_ptr<H323Gatekeeper> H323EndPoint::CreateGatekeeper(std::unique_ptr<H323TransportUDP> transport) {
  return std::make_unique<H323Gatekeeper>(*this, std::move(transport));
}

bool H323EndPoint::UseGatekeeper(const std::string& address, const std::string& identifier,
                                 const std::string& localAddress) {
  std::lock_guard<std::mutex> use(useMutex_);
  H323TransportAddress gkAddress(address);
  {
    std::lock_guard<std::mutex> lock(gkMutex_);
    if (gatekeeper_ && gatekeeper_->IsRegistered() && gatekeeper_->GetTransport().GetRemoteAddress() == gkAddress &&
        (identifier.empty() || gatekeeper_->GetGatekeeperIdentifier() == identifier))
      return true;
  }
  RemoveGatekeeperLocked(-1);

  auto setFail = [this](const std::string& text) {
    std::lock_guard<std::mutex> lock(gkMutex_);
    failText_ = text;
  };
  if (gkAddress.IsEmpty()) {
    QTRACE(1, "RAS", "No gatekeeper address given");
    setFail("badAddress");
    return false;
  }
  IpAddress localIp;
  uint16_t ignored = 0;
  if (!localAddress.empty() && !H323TransportAddress(localAddress).GetIpAndPort(localIp, ignored, "udp")) {
    QTRACE(1, "RAS", "Invalid local RAS address " << localAddress);
    setFail("badAddress");
    return false;
  }
  auto transport = std::make_unique<H323TransportUDP>();
  if (!transport->Open(localIp, udpPorts_)) {
    QTRACE(1, "RAS", "Cannot open a RAS socket: " << std::strerror(errno));
    setFail("transportError");
    return false;
  }
  transport->SetRemoteAddress(gkAddress);
  if (!transport->Connect()) {
    QTRACE(1, "RAS", "Cannot resolve gatekeeper address " << address);
    setFail("badAddress");
    return false;
  }

  std::unique_ptr<H323Gatekeeper> gk = CreateGatekeeper(std::move(transport));
  if (!gk) return false;
  std::string password, username;
  int timeoutMs;
  unsigned retries;
  {
    std::lock_guard<std::mutex> lock(gkMutex_);
    password = password_;
    username = gkUsername_;
    timeoutMs = rasTimeoutMs_;
    retries = rasRetries_;
  }
  gk->SetPassword(password, username);
  gk->SetRequestTimeout(timeoutMs, retries);
  {
    std::lock_guard<std::mutex> lock(gkMutex_);
    if (gatekeeperRequestsAborted_) {
      failText_ = "aborted";
      return false;
    }
    startingGatekeeper_ = gk.get();
  }
  gk->Start();
  const bool discovered = gk->DiscoverByNameAndAddress(identifier, gkAddress);
  {
    std::lock_guard<std::mutex> lock(gkMutex_);
    startingGatekeeper_ = nullptr;
  }
  if (!discovered) {
    std::string text = gk->GetRegistrationFailText();
    gk->Shutdown();
    setFail(text);
    OnRegistrationReject(H323Gatekeeper::TransportError, text);
    return false;
  }
  H323Gatekeeper* raw = gk.get();
  {
    std::lock_guard<std::mutex> lock(gkMutex_);
    gatekeeper_ = std::move(gk);
    failText_.clear();
  }
  return raw->RegistrationRequest(true);
}

void H323EndPoint::AbortGatekeeperRequests() {
  std::lock_guard<std::mutex> lock(gkMutex_);
  gatekeeperRequestsAborted_ = true;
  if (startingGatekeeper_) startingGatekeeper_->AbortRequests();
  if (gatekeeper_ && !gatekeeper_->IsRegistered()) gatekeeper_->AbortRequests();
  QTRACE(4, "RAS", "Gatekeeper requests aborted");
}

bool H323EndPoint::RemoveGatekeeper(int reason) {
  std::lock_guard<std::mutex> use(useMutex_);
  return RemoveGatekeeperLocked(reason);
}

bool H323EndPoint::RemoveGatekeeperLocked(int reason) {
  std::unique_ptr<H323Gatekeeper> gk;
  {
    std::lock_guard<std::mutex> lock(gkMutex_);
    gk.swap(gatekeeper_);
  }
  if (!gk) return true;
  bool ok = true;
  if (gk->IsRegistered()) ok = gk->UnregistrationRequest(reason);
  gk->Shutdown();
  {
    // Calls still asking the old client (admission, disengage) end quickly after Shutdown().
    std::unique_lock<std::mutex> lock(gkMutex_);
    gkUsersCv_.wait(lock, [this] { return gkUsers_ == 0; });
  }
  QTRACE(3, "RAS", "Removed gatekeeper client " << gk->GetName());
  return ok;
}

// --- Hooks -----------------------------------------------------------------------------

void H323EndPoint::OnGatekeeperNATDetect(const std::string& publicAddress, const std::string& gkIdentifier,
                                         const H323TransportAddress& gkRouteAddress) {
  QTRACE(3, "H323", "Gatekeeper " << gkIdentifier << " reports NAT: public address " << publicAddress << ", route "
                                  << gkRouteAddress.AsString());
}

void H323EndPoint::OnCallCreditServiceControl(const std::string& amount, bool mode, unsigned durationLimit) {
  QTRACE(3, "H323", "Call credit " << amount << (mode ? " credit" : " debit") << " limit " << durationLimit);
}

void H323EndPoint::OnRegistrationConfirm(const std::string&, const std::string&) {}
void H323EndPoint::OnRegistrationReject(unsigned, const std::string&) {}
void H323EndPoint::OnUnregistered(unsigned) {}

}  // namespace h323
