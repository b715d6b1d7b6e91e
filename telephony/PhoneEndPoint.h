// PhoneEndPoint: the program's H.323 endpoint. It configures the stack (user names, port
// ranges, codecs, sound buffers), opens the call-signalling listeners, registers with the
// service's gatekeeper and keeps that registration, hands the stack's call events to the
// program (PhoneEvents), installs the audio taps of the call recorder on every call's codecs,
// and places, answers, clears and forwards calls for call control (CallEngine).
//
// Listeners: one per non-loopback interface on CallSignalPort. Setting the environment
// variable QUORVEL_LISTEN_LOOPBACK to 1 adds a listener on 127.0.0.1 as well; it exists for
// tests that run the program on one machine without a network, and is not for normal use.
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <string>

#include "audio/VoiceProcessing.h"
#include "core/Settings.h"
#include "h323/endpoint/EndPoint.h"
#include "telephony/CallEngine.h"
#include "telephony/PhoneEvents.h"

namespace telephony {

class CallRecorder;

class PhoneEndPoint : public h323::H323EndPoint, public CallEngine {
 public:
  /// Time-to-live asked for in the registration, in seconds.
  static constexpr unsigned kTimeToLive = 300;
  /// Time a gatekeeper has to answer one RAS request, and how often it is asked again: a
  /// gatekeeper that does not answer costs 4.5 s before the next one of the list is tried.
  static constexpr int kRasTimeoutMs = 1500;
  static constexpr unsigned kRasRetries = 2;
  /// The capability name patterns, in order of preference.
  static const char* const kCapabilityPatterns[5];
  /// The wideband codec offered before them when the settings ask for wideband.
  static const char* const kWidebandPattern;

  /// An endpoint configured from SETTINGS (read on the user-interface thread).
  explicit PhoneEndPoint(const core::Settings& settings);
  ~PhoneEndPoint() override;

  /// Where call events and registration reports go; the audio taps (may be null). Then the
  /// user names, port ranges, sound buffers and capabilities are set. Always true.
  bool Initialise(PhoneEvents& events, CallRecorder* recorder);
  /// Local user name = Username without its first three bytes when longer than three, and
  /// Username itself as an alias.
  void ApplyUserNames();
  /// The capabilities from the settings: the wideband codec first when asked for, then the
  /// patterns, then user input; calls started from now on offer them. Returns the number of
  /// audio capabilities.
  unsigned ApplyCodecs();
  /// Replaces every listener with one per usable interface; the first time, the service
  /// check starts once the splash window has gone.
  void StartListeners();
  /// Starts a listener on ADDRESS (empty: every address) at CallSignalPort unless ADDRESS
  /// names a port; exclusive unless ADDRESS ends with "+". False (traced) when it fails.
  bool StartListenerOn(const std::string& address);
  /// One registration attempt with the gatekeeper at ADDRESS; reports success or failure.
  /// When the gatekeeper refuses the alias as a duplicate while an earlier registration of
  /// ours was never confirmed unregistered, that registration is unregistered by its endpoint
  /// identifier and the attempt made once more.
  /// Without a usable user name and password (Settings::CredentialsUsable) nothing is sent
  /// and nothing is reported: false.
  bool RegisterWithGatekeeper(const QString& address);
  /// Clears every call, then unregisters when a gatekeeper client exists; the stack's result.
  bool Unregister();
  /// The gatekeeper client's registration fail reason; 0 without a client.
  int GetRegistrationFailReason() const;
  /// True when a gatekeeper client exists.
  bool HasGatekeeperClient() const { return GetGatekeeper() != nullptr; }
  /// Shows the current registration failure and sets the status Offline.
  void ReportRegistrationFailure();
  /// The catalogue text of registration fail REASON (MSG_NOGATEKEEPER without a client).
  static QString RegistrationFailureText(bool hasClient, int reason);
  /// True after the local user's Offline ended a working registration.
  bool UnregisteredByUser() const { return unregisteredByUser_.load(); }
  /// The play and record devices of later calls (UTF-8 names; empty: system default).
  void SetSoundDevices(const std::string& play, const std::string& record);
  /// The processing of the microphone's sound in calls set up later (all off: none).
  void SetVoiceProcessing(const audio::VoiceProcessingSettings& settings);
  audio::VoiceProcessingSettings GetVoiceProcessing() const;
  /// The service told us we need NAT traversal (the next gatekeeper client uses it).
  void SetNatRequired() { natRequired_ = true; }
  bool NatRequired() const { return natRequired_.load(); }
  bool NatDetectedByGatekeeper() const { return natDetectedByGatekeeper_.load(); }
  /// After the service check: when the service asks for NAT traversal that the gatekeeper has
  /// not detected, registers again with GATEKEEPER, now with NAT traversal. True when it did.
  bool OnServerCheckDone(const QString& gatekeeper);

  // --- CallEngine ---------------------------------------------------------------------------
  bool PlaceCall(const QString& number, std::string& token) override;
  bool AnswerCall(const std::string& token) override;
  bool HangUpCall(const std::string& token) override;
  bool ForwardCall(const std::string& token, const std::string& number) override;
  bool SendTone(const std::string& token, char tone) override;
  void SetMediaMode(MediaMode mode) override;
  void FinishRecording() override;
  h323::CallQuality GetCallQuality(const std::string& token) override;

  /// What call control needs of CONNECTION.
  static CallInfo InfoOf(const h323::H323Connection& connection);

  // --- Stack hooks --------------------------------------------------------------------------
  std::unique_ptr<h323::H323Gatekeeper> CreateGatekeeper(std::unique_ptr<h323::H323TransportUDP> transport) override;
  h323::H323Connection::AnswerCallResponse OnAnswerCall(h323::H323Connection& connection, const std::string& caller,
                                                        const h323::H323SignalPDU& setup,
                                                        h323::H323SignalPDU& connect) override;
  bool OnAlerting(h323::H323Connection& connection, const h323::H323SignalPDU& alerting,
                  const std::string& user) override;
  void OnConnectionEstablished(h323::H323Connection& connection, const std::string& token) override;
  void OnConnectionCleared(h323::H323Connection& connection, const std::string& token) override;
  std::unique_ptr<qaudio::SoundChannel> OpenAudioChannel(h323::H323Connection& connection, bool isEncoding,
                                                        unsigned bufferSize, h323::Codec& codec) override;
  std::shared_ptr<h323::FrameProcessor> CreateFrameProcessor(h323::H323Connection& connection) override;
  void OnGatekeeperNATDetect(const std::string& publicAddress, const std::string& gkIdentifier,
                             const h323::H323TransportAddress& gkRouteAddress) override;
  void OnCallCreditServiceControl(const std::string& amount, bool mode, unsigned durationLimit) override;

 private:
  /// Removes the gatekeeper client; remembers the endpoint identifier of a registration whose
  /// unregistration was not confirmed. The stack's result. Registration thread only.
  bool RemoveGatekeeperNotingLoss();

  const core::Settings& settings_;
  PhoneEvents* events_ = nullptr;
  std::string lostEndpointId_;  // our registration the gatekeeper may still hold (registration thread)
  CallRecorder* recorder_ = nullptr;
  std::atomic<bool> natDetectedByGatekeeper_{false};
  std::atomic<bool> natRequired_{false};
  std::atomic<bool> echoCancellation_{true}, noiseSuppression_{true};
  std::atomic<bool> unregisteredByUser_{false};
  bool serviceCheckStarted_ = false;
};

}  // namespace telephony
