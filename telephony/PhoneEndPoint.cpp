#include "telephony/PhoneEndPoint.h"

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/MessageCatalogue.h"
#include "core/MessageFormat.h"
#include "core/MessageIds.h"
#include "platform/Trace.h"
#include "telephony/CallControl.h"
#include "telephony/CallRecorder.h"
#include "telephony/CallVoiceProcessor.h"
#include "telephony/GatekeeperWithNAT.h"

namespace telephony {
namespace {

std::int64_t MsSinceEpoch(h323::H323Connection::Time t) {
  if (t.time_since_epoch().count() == 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

bool ListenOnLoopbackToo() {
  const char* value = std::getenv("QUORVEL_LISTEN_LOOPBACK");
  return value && std::string(value) == "1";
}

}  // namespace

const char* const PhoneEndPoint::kCapabilityPatterns[5] = {"iLBC-15k2{sw}", "iLBC-13k3{sw}", "G.723.1*{sw}",
                                                           "GSM*{sw}", "MS-GSM{sw}"};
const char* const PhoneEndPoint::kWidebandPattern = "G.722-64k{sw}";

PhoneEndPoint::PhoneEndPoint(const core::Settings& settings) : settings_(settings) {}

PhoneEndPoint::~PhoneEndPoint() { ShutDown(); }

bool PhoneEndPoint::Initialise(PhoneEvents& events, CallRecorder* recorder) {
  events_ = &events;
  recorder_ = recorder;
  ApplyUserNames();
  SetTCPPorts(static_cast<unsigned>(settings_.tcpPortBase), static_cast<unsigned>(settings_.tcpPortMax));
  SetUDPPorts(static_cast<unsigned>(settings_.udpPortBase), static_cast<unsigned>(settings_.udpPortMax));
  SetRtpIpPorts(static_cast<unsigned>(settings_.rtpPortBase), static_cast<unsigned>(settings_.rtpPortMax));
  SetSoundChannelBufferDepth(static_cast<unsigned>(settings_.soundBuffers));
  SetRasRequestTimeout(kRasTimeoutMs, kRasRetries);
  const unsigned added = ApplyCodecs();
  QTRACE(3, "H323", "endpoint initialised: " << added << " audio capabilities");
  return true;
}

unsigned PhoneEndPoint::ApplyCodecs() {
  h323::CapabilityTable table;
  unsigned added = 0;
  auto add = [&](const char* pattern) {
    const size_t before = table.GetSize();
    table.AddAllCapabilities(0, 0, pattern);
    const unsigned n = static_cast<unsigned>(table.GetSize() - before);
    QTRACE(4, "H323", "capability pattern " << pattern << ": " << n << " added");
    added += n;
  };
  // Wideband only when the user asked for it, and then first: a peer that has it gets 16 kHz
  // sound even when it has our narrowband codecs too.
  if (settings_.wideband) add(kWidebandPattern);
  for (const char* pattern : kCapabilityPatterns) add(pattern);
  const size_t before = table.GetSize();
  table.AddAllUserInputCapabilities(0, 1);
  SetCapabilities(table);
  QTRACE(3, "H323", "codecs for the next calls: " << added << " audio (wideband " << (settings_.wideband ? "on" : "off")
                                                  << ") and " << table.GetSize() - before << " user input capabilities");
  return added;
}

void PhoneEndPoint::ApplyUserNames() {
  const std::string user = settings_.username.toStdString();
  SetLocalUserName(user.size() > 3 ? user.substr(3) : user);
  AddAliasName(user);
  QTRACE(4, "H323", "local user name " << GetLocalUserName() << ", alias " << user);
}

void PhoneEndPoint::StartListeners() {
  RemoveListener(nullptr);
  std::vector<h323::InterfaceEntry> table;
  if (!GetInterfaceTable(table)) QTRACE(1, "H323", "the network interfaces cannot be read");
  for (const h323::InterfaceEntry& entry : table) {
    if (!entry.valid || entry.loopback) continue;
    StartListenerOn(entry.address.ToString());
  }
  if (ListenOnLoopbackToo()) StartListenerOn("127.0.0.1");
  if (!serviceCheckStarted_ && events_) {
    // The check with the service's server starts once; it waits for the splash window on
    // its own thread, so that the window is not held up.
    serviceCheckStarted_ = true;
    events_->StartServiceCheck();
  }
}

bool PhoneEndPoint::StartListenerOn(const std::string& address) {
  std::string_view text = address;
  const bool shared = !text.empty() && text.back() == '+';
  if (shared) text.remove_suffix(1);
  if (text.substr(0, 3) == "ip$") text.remove_prefix(3);
  std::string full("ip$");
  if (text.empty()) full.push_back('*');
  else full.append(text);
  if (text.find(':') == std::string_view::npos) full.append(":").append(std::to_string(settings_.callSignalPort));
  if (shared) full.push_back('+');
  const h323::H323TransportAddress listener(full);
  if (!StartListener(listener)) {
    QTRACE(1, "H323", "Could not start listener: " << listener.AsString());
    return false;
  }
  QTRACE(3, "H323", "listening on " << listener.AsString());
  return true;
}

bool PhoneEndPoint::RegisterWithGatekeeper(const QString& address) {
  // The general dialog's own test: without a usable user name and password nothing is sent.
  if (!settings_.CredentialsUsable()) {
    QTRACE(3, "GK", "no usable user name and password: not registering with " << address.toStdString());
    return false;
  }
  if (events_) events_->SetBusy(true);
  unregisteredByUser_ = false;
  RemoveGatekeeperNotingLoss();
  StartListeners();
  if (!settings_.password.isEmpty()) SetGatekeeperPassword(settings_.password.toStdString());
  SetGatekeeperTimeToLive(kTimeToLive);
  const std::string gk = address.toStdString();
  QTRACE(3, "GK", "registering with " << gk);
  if (events_) events_->OnRegistering();
  bool ok = UseGatekeeper(gk, "", "");
  if (!ok && GetRegistrationFailReason() == h323::H323Gatekeeper::DuplicateAlias && !lostEndpointId_.empty()) {
    // The alias is still held by our own registration whose unregistration was lost: end that
    // registration by its endpoint identifier, then try once more.
    const std::string lost = lostEndpointId_;
    lostEndpointId_.clear();
    QTRACE(2, "GK", "alias refused as a duplicate: unregistering our previous registration " << lost
                                                                                          << " and registering again");
    if (h323::H323Gatekeeper* client = GetGatekeeper()) {
      client->SetEndpointIdentifier(lost);
      if (!client->UnregistrationRequest(-1)) QTRACE(2, "GK", "the previous registration " << lost << " stays");
    }
    ok = UseGatekeeper(gk, "", "");
  }
  if (ok) {
    QTRACE(3, "GK", "registered with " << gk);
    if (events_) {
      events_->OnRegistered();
      events_->ShowStatusMessage(core::Catalogue().GetText(msg::MSG_USING_GK));
    }
  } else {
    QTRACE(2, "GK", "registration with " << gk << " failed: " << GetGatekeeperFailText());
    ReportRegistrationFailure();
  }
  if (events_) events_->SetBusy(false);
  return ok;
}

bool PhoneEndPoint::OnServerCheckDone(const QString& gatekeeper) {
  if (natDetectedByGatekeeper_ || !natRequired_) return false;
  QTRACE(3, "NAT", "the service asks for NAT traversal: registering again with " << gatekeeper.toStdString());
  RegisterWithGatekeeper(gatekeeper);
  return true;
}

bool PhoneEndPoint::Unregister() {
  // The calls end first, with or without a gatekeeper client: giving up the registration stops
  // the NAT link, and a call relayed over it would lose its signalling instead of being released.
  ClearAllCalls(h323::EndedByLocalUser, true);
  if (!GetGatekeeper()) return true;
  if (events_) {
    events_->HideBalance();
    events_->SetBusy(true);
  }
  const int reason = GetRegistrationFailReason();
  const bool result = RemoveGatekeeperNotingLoss();
  QTRACE(3, "GK", "unregistered (fail reason was " << reason << ")");
  if (reason == 0) {
    unregisteredByUser_ = true;
    if (events_) events_->ShowStatusMessage(core::Catalogue().GetText(msg::MSG_UNREGISTERED_FROM));
  }
  if (events_) events_->SetBusy(false);
  return result;
}

bool PhoneEndPoint::RemoveGatekeeperNotingLoss() {
  h323::H323Gatekeeper* client = GetGatekeeper();
  if (!client) return true;
  const bool registered = client->IsRegistered();
  const std::string endpointId = client->GetEndpointIdentifier();
  const bool confirmed = RemoveGatekeeper(-1);
  if (registered && !confirmed && !endpointId.empty()) {
    lostEndpointId_ = endpointId;
    QTRACE(2, "GK", "the unregistration of " << endpointId << " was not confirmed");
  } else if (registered) {
    lostEndpointId_.clear();
  }
  return confirmed;
}

int PhoneEndPoint::GetRegistrationFailReason() const {
  h323::H323Gatekeeper* gk = GetGatekeeper();
  return gk ? static_cast<int>(gk->GetRegistrationFailReason()) : 0;
}

QString PhoneEndPoint::RegistrationFailureText(bool hasClient, int reason) {
  const auto& texts = core::Catalogue();
  if (!hasClient) return texts.GetText(msg::MSG_NOGATEKEEPER);
  switch (reason) {
    case h323::H323Gatekeeper::InvalidListener: return texts.GetText(msg::MSG_GKREGFAILLISTENER);
    case h323::H323Gatekeeper::DuplicateAlias: return texts.GetText(msg::MSG_GKREGFAILALIAS);
    case h323::H323Gatekeeper::SecurityDenied: return texts.GetText(msg::MSG_GKREGFAILSECURITY);
    case h323::H323Gatekeeper::TransportError: return texts.GetText(msg::MSG_GKREGFAILTRANSPORT);
    default:
      return core::FormatMessage(texts.GetText(msg::MSG_GKREGFAILUNKNOWN), {QString::number(reason)});
  }
}

void PhoneEndPoint::ReportRegistrationFailure() {
  h323::H323Gatekeeper* client = GetGatekeeper();
  const bool hasClient = client != nullptr;
  const int reason = GetRegistrationFailReason();
  // A gatekeeper that fell silent (no answer, not even from an alternate) is reported as no
  // gatekeeper answering, not as a transport it refused.
  const bool silent = hasClient && reason == h323::H323Gatekeeper::TransportError &&
                      client->GetRegistrationFailText() == "noResponse";
  const QString text = RegistrationFailureText(hasClient && !silent, reason);
  QTRACE(2, "GK", "registration failure: " << (hasClient ? "reason " + std::to_string(reason) : "no gatekeeper")
                                           << " - " << text.toStdString());
  if (!events_) return;
  events_->ShowStatusMessage(text);
  events_->OnRegistrationFailed();
}

void PhoneEndPoint::SetSoundDevices(const std::string& play, const std::string& record) {
  SetSoundChannelPlayDevice(play);
  SetSoundChannelRecordDevice(record);
  QTRACE(4, "H323", "sound devices of calls: play \"" << play << "\", record \"" << record << "\"");
}

// --- CallEngine ------------------------------------------------------------------------------

bool PhoneEndPoint::PlaceCall(const QString& number, std::string& token) {
  return MakeCall(number.toStdString(), token, nullptr) != nullptr;
}

bool PhoneEndPoint::AnswerCall(const std::string& token) {
  h323::H323Connection* connection = FindConnectionWithLock(token);
  if (!connection) return false;
  connection->AnsweringCall(h323::H323Connection::AnswerCallNow);
  connection->Unlock();
  return true;
}

bool PhoneEndPoint::HangUpCall(const std::string& token) { return ClearCall(token, h323::EndedByLocalUser); }

bool PhoneEndPoint::ForwardCall(const std::string& token, const std::string& number) {
  h323::H323Connection* connection = FindConnectionWithLock(token);
  if (!connection) return false;
  const bool ok = connection->TransferCall(number, "");
  connection->Unlock();
  return ok;
}

bool PhoneEndPoint::SendTone(const std::string& token, char tone) {
  h323::H323Connection* connection = FindConnectionWithLock(token);
  if (!connection) return false;
  const bool ok = connection->SendUserInputTone(tone, 0, 0, 0);
  connection->Unlock();
  return ok;
}

h323::CallQuality PhoneEndPoint::GetCallQuality(const std::string& token) {
  h323::H323Connection* connection = FindConnectionWithLock(token);
  if (!connection) return {};
  const h323::CallQuality quality = connection->GetMedia().GetQuality();
  connection->Unlock();
  return quality;
}

void PhoneEndPoint::SetMediaMode(MediaMode mode) {
  QTRACE(4, "H323", "media mode " << MediaModeNumber(mode));
  if (recorder_) recorder_->SetMediaMode(mode);
}

void PhoneEndPoint::FinishRecording() {
  if (recorder_) recorder_->FinishRecording();
}

CallInfo PhoneEndPoint::InfoOf(const h323::H323Connection& connection) {
  CallInfo info;
  info.token = connection.GetCallToken();
  info.remotePartyName = connection.GetRemotePartyName();
  info.remotePartyNumber = connection.GetRemotePartyNumber();
  info.received = connection.HadAnsweredCall();
  info.transferred = connection.IsTransferredCall();
  info.startTimeMs = MsSinceEpoch(connection.GetConnectionStartTime());
  info.endTimeMs = MsSinceEpoch(connection.GetConnectionEndTime());
  info.endReason = static_cast<int>(connection.GetCallEndReason());
  return info;
}

// --- Stack hooks -------------------------------------------------------------------------------

std::unique_ptr<h323::H323Gatekeeper> PhoneEndPoint::CreateGatekeeper(
    std::unique_ptr<h323::H323TransportUDP> transport) {
  return std::make_unique<H323GatekeeperWithNAT>(*this, std::move(transport), natRequired_.load());
}

h323::H323Connection::AnswerCallResponse PhoneEndPoint::OnAnswerCall(h323::H323Connection& connection,
                                                                     const std::string& caller,
                                                                     const h323::H323SignalPDU&,
                                                                     h323::H323SignalPDU&) {
  QTRACE(4, "H323", "incoming call from \"" << caller << "\"");
  if (!events_) return h323::H323Connection::AnswerCallDenied;
  switch (events_->OnIncomingCall(InfoOf(connection))) {
    case IncomingDecision::Ring:
      SetMediaMode(MediaMode::RingBack);
      return h323::H323Connection::AnswerCallAlertWithMedia;
    case IncomingDecision::AnswerWithGreeting:
      SetMediaMode(MediaMode::AnswerWithGreeting);
      return h323::H323Connection::AnswerCallNow;
    case IncomingDecision::Refuse:
      break;
  }
  return h323::H323Connection::AnswerCallDenied;
}

bool PhoneEndPoint::OnAlerting(h323::H323Connection&, const h323::H323SignalPDU&, const std::string& user) {
  QTRACE(4, "H323", "remote party \"" << user << "\" alerting");
  SetMediaMode(MediaMode::RemoteAlerting);
  return true;
}

void PhoneEndPoint::OnConnectionEstablished(h323::H323Connection& connection, const std::string& token) {
  const CallInfo info = InfoOf(connection);
  if (recorder_) {
    recorder_->ChooseRecordingFileName(CallControl::EstablishedParty(info).toStdString(), std::time(nullptr));
    QTRACE(4, "H323", "call " << token << ": recording name " << recorder_->RecordingFileName() << ", media mode "
                              << MediaModeNumber(recorder_->GetMediaMode()));
  }
  if (events_) events_->OnCallEstablished(info);
}

void PhoneEndPoint::OnConnectionCleared(h323::H323Connection& connection, const std::string& token) {
  QTRACE(4, "H323", "call " << token << " cleared");
  if (events_) events_->OnCallCleared(InfoOf(connection));
}

std::unique_ptr<qaudio::SoundChannel> PhoneEndPoint::OpenAudioChannel(h323::H323Connection& connection,
                                                                     bool isEncoding, unsigned bufferSize,
                                                                     h323::Codec& codec) {
  if (recorder_) recorder_->InstallTaps(codec, isEncoding, connection.GetCallToken());
  auto channel = h323::H323EndPoint::OpenAudioChannel(connection, isEncoding, bufferSize, codec);
  if (channel && channel->IsSilent() && events_) events_->OnCallWithoutSound(connection.GetCallToken());
  return channel;
}

void PhoneEndPoint::SetVoiceProcessing(const audio::VoiceProcessingSettings& settings) {
  echoCancellation_ = settings.echoCancellation;
  noiseSuppression_ = settings.noiseSuppression;
}

audio::VoiceProcessingSettings PhoneEndPoint::GetVoiceProcessing() const {
  audio::VoiceProcessingSettings settings;
  settings.echoCancellation = echoCancellation_.load();
  settings.noiseSuppression = noiseSuppression_.load();
  // The gain follows the noise suppression: both smooth out what the microphone hears.
  settings.gainControl = settings.noiseSuppression;
  return settings;
}

std::shared_ptr<h323::FrameProcessor> PhoneEndPoint::CreateFrameProcessor(h323::H323Connection& connection) {
  const audio::VoiceProcessingSettings settings = GetVoiceProcessing();
  if (!settings.Any()) {
    QTRACE(4, "H323", "call " << connection.GetCallToken() << ": no voice processing");
    return nullptr;
  }
  return std::make_shared<CallVoiceProcessor>(settings);
}

void PhoneEndPoint::OnGatekeeperNATDetect(const std::string&, const std::string&, const h323::H323TransportAddress&) {
  natDetectedByGatekeeper_ = true;
  QTRACE(3, "NAT", "the gatekeeper detected a NAT");
}

void PhoneEndPoint::OnCallCreditServiceControl(const std::string& amount, bool mode, unsigned durationLimit) {
  QTRACE(4, "H323", "call credit \"" << amount << "\" mode " << mode << " limit " << durationLimit);
  if (events_) events_->OnBalance(amount, mode, durationLimit);
}

}  // namespace telephony
