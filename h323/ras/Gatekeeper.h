// H323Gatekeeper: the gatekeeper client of an endpoint. Discovery (GRQ), registration (RRQ)
// with keep-alive before the time-to-live runs out, unregistration (URQ) in both directions,
// admission and disengage (ARQ, DRQ), location (LRQ), answers to IRQ and service control
// indications, the alternate gatekeepers announced by the gatekeeper, and H.235 password
// tokens on every request.
//
// Subclassing: every request goes through the virtual MakeRequest(); H323Transactor::
// MakeRequest() is the plain send-and-wait path beneath it. The On... hooks fill outgoing
// requests and handle received messages; an override normally calls the base version.
// Hooks that handle received messages run on the RAS receiving thread: they must not make
// RAS requests themselves (that thread delivers the answers).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "h323/h235/H235Authenticator.h"
#include "h323/ras/Transactor.h"
#include "h323/transport/TransportAddress.h"

namespace h323 {

class H323EndPoint;

class H323Gatekeeper : public H323Transactor {
 public:
  /// Why the endpoint is not registered (0: it is).
  enum RegistrationFailReasons {
    RegistrationSuccessful,      ///< 0 registered
    UnregisteredLocally,         ///< 1 we unregistered
    UnregisteredByGatekeeper,    ///< 2 the gatekeeper unregistered us
    GatekeeperLostRegistration,  ///< 3 a keep-alive was refused
    InvalidListener,             ///< 4 the gatekeeper refused our call-signalling address
    DuplicateAlias,              ///< 5 the alias is registered by someone else
    SecurityDenied,              ///< 6 password refused (or the gatekeeper's token is wrong)
    TransportError,              ///< 7 no answer from the gatekeeper
    NumRegistrationFailReasons,
    RegistrationRejectReasonMask = 0x8000  ///< other RRJ reasons: mask | reason tag
  };

  /// An alternate gatekeeper as announced.
  struct AlternateInfo {
    H323TransportAddress rasAddress;
    std::string gatekeeperIdentifier;
    unsigned priority = 0;
    bool needToRegister = true;
  };

  /// What an admission request asks and what the confirm tells.
  struct AdmissionInfo {
    // Asked:
    bool answeringCall = false;
    std::vector<std::string> destinationAliases;
    H323TransportAddress destCallSignalAddress;
    H323TransportAddress srcCallSignalAddress;
    unsigned callReference = 0;
    std::string callIdentifier;  ///< 16 octets
    std::string conferenceId;    ///< 16 octets
    unsigned bandwidth = 1280;   ///< in 100 bit/s
    // Told by the confirm:
    H323TransportAddress destinationAddress;  ///< where to send the Setup
    bool gatekeeperRouted = false;
    int64_t durationLimit = 0;  ///< seconds, 0 none
  };

  /// A client for ENDPOINT on TRANSPORT (already opened and pointed at the gatekeeper).
  H323Gatekeeper(H323EndPoint& endpoint, std::unique_ptr<H323TransportUDP> transport);
  ~H323Gatekeeper() override;

  /// Starts the receiving and keep-alive threads (the endpoint does this after creation).
  void Start();
  /// Stops both threads and ends every wait; idempotent. The endpoint calls it before the
  /// client is destroyed, so hooks never run during destruction.
  void Shutdown();

  /// Discovery by address: GRQ to the transport's remote address.
  bool DiscoverByAddress(const H323TransportAddress& address);
  /// Discovery asking for a gatekeeper identifier (empty: any).
  bool DiscoverByNameAndAddress(const std::string& identifier, const H323TransportAddress& address);
  /// Registers (full RRQ, or a keep-alive RRQ while registered with an endpoint identifier).
  /// AUTO_REG keeps the registration alive and registers again after the gatekeeper drops it.
  bool RegistrationRequest(bool autoReg = true);
  /// Unregisters; REASON is an UnregRequestReason tag, or −1 for none.
  bool UnregistrationRequest(int reason);
  /// Asks the gatekeeper where ALIASES are; ADDRESS receives the call-signalling address.
  bool LocationRequest(const std::vector<std::string>& aliases, H323TransportAddress& address);
  /// Asks admission for a call.
  bool AdmissionRequest(AdmissionInfo& info);
  /// Reports the end of a call.
  bool DisengageRequest(const std::string& callIdentifier, const std::string& conferenceId,
                        unsigned callReference, bool answeredCall);

  /// A request that needs the registration (WHAT, for the trace) got no answer, not even from
  /// an alternate: the registration counts as lost (TransportError, "noResponse") and the
  /// endpoint hears it at once, as after a refused keep-alive.
  void OnGatekeeperUnreachable(const std::string& what);
  /// True while registered.
  bool IsRegistered() const { return registrationFailReason.load() == RegistrationSuccessful; }
  /// True after a successful discovery.
  bool IsDiscoveryComplete() const { return discoveryComplete.load(); }
  /// Why the endpoint is not registered (RegistrationFailReasons; 0 when registered).
  unsigned GetRegistrationFailReason() const { return registrationFailReason.load(); }
  /// A word for the last failure: the reject reason's name, "noResponse", ... ("" when none).
  std::string GetRegistrationFailText() const;
  /// The gatekeeper identifier (from GCF or RCF) and our endpoint identifier (from RCF).
  std::string GetGatekeeperIdentifier() const;
  void SetGatekeeperIdentifier(const std::string& id);
  std::string GetEndpointIdentifier() const;
  void SetEndpointIdentifier(const std::string& id);
  /// "GKID@ip$host:port" for traces and status texts.
  std::string GetName() const;
  /// A copy of the announced alternate gatekeepers, by priority.
  std::vector<AlternateInfo> GetAlternates() const;
  /// The registration time-to-live granted by the gatekeeper (seconds; 0 none).
  unsigned GetTimeToLive() const { return timeToLive.load(); }

  /// Sets the password for the tokens; USERNAME (when not empty) replaces the first alias
  /// as the name the tokens carry.
  void SetPassword(const std::string& password, const std::string& username = "");
  /// The authenticators attached to requests that carry none of their own.
  H235Authenticators& GetAuthenticators() { return authenticators; }
  H323EndPoint& GetEndPoint() { return endpoint; }

  /// The request path (see the header comment).
  bool MakeRequest(Request& request) override;

 protected:
  // Filling outgoing requests.
  virtual void OnSendGatekeeperRequest(h225::GatekeeperRequest& grq);
  virtual void OnSendRegistrationRequest(h225::RegistrationRequest& rrq);
  virtual void OnSendUnregistrationRequest(h225::UnregistrationRequest& urq);
  virtual void OnSendAdmissionRequest(h225::AdmissionRequest& arq);
  virtual void OnSendInfoRequestResponse(h225::InfoRequestResponse& irr);

  // Handling received messages (RAS thread); the result says whether the message was good.
  virtual bool OnReceiveGatekeeperConfirm(const h225::GatekeeperConfirm& gcf);
  virtual bool OnReceiveGatekeeperReject(const h225::GatekeeperReject& grj);
  virtual bool OnReceiveRegistrationConfirm(const h225::RegistrationConfirm& rcf);
  virtual bool OnReceiveRegistrationReject(const h225::RegistrationReject& rrj);
  virtual bool OnReceiveUnregistrationRequest(const h225::UnregistrationRequest& urq);
  virtual bool OnReceiveInfoRequest(const h225::InfoRequest& irq);
  virtual bool OnReceiveServiceControlIndication(const h225::ServiceControlIndication& sci);

  /// Builds a GRQ into PDU; returns its sequence number.
  unsigned SetupGatekeeperRequest(H323RasPDU& pdu);
  /// Takes the alternates of a GCF, RCF, RRJ or URQ (replacing the list when any are given).
  void SetAlternates(const std::vector<h225::AlternateGK>& list);
  /// Hands every callCreditServiceControl of SESSIONS to the endpoint.
  void HandleServiceControl(const std::vector<h225::ServiceControlSession>& sessions);

  void HandleTransaction(const h225::RasMessage& pdu, const std::vector<uint8_t>& raw) override;
  std::string GetAuthLocalId() const override;
  std::string GetAuthRemoteId() const override { return GetGatekeeperIdentifier(); }

  H323EndPoint& endpoint;
  /// Guards gatekeeperIdentifier, endpointIdentifier, alternates and the fail text.
  mutable std::mutex stateMutex;
  std::string gatekeeperIdentifier;
  std::string endpointIdentifier;
  std::vector<AlternateInfo> alternates;
  /// Taken around every request by MakeRequest() (recursive: a request made while handling
  /// another on the same thread is allowed; timed, so that a thread can give up waiting).
  std::recursive_timed_mutex requestMutex;
  H235Authenticators authenticators;
  std::atomic<bool> autoReregister{true};
  std::atomic<unsigned> registrationFailReason{TransportError};
  std::atomic<bool> discoveryComplete{false};
  std::atomic<unsigned> timeToLive{0};

 private:
  void MonitorMain();
  void KickMonitor(bool reregisterNow);
  bool HandleRegistrationResult(Request& request, bool lightweight);
  void SendUnsolicitedReply(H323RasPDU& pdu, const h225::TransportAddress* replyAddress);
  bool ValidateTokens(const h225::RasMessage& pdu, const std::vector<uint8_t>& raw) const;

  H235Authenticators replyCheckers_;  // every known method, to check the gatekeeper's tokens
  std::string username_;
  std::string failText_;
  std::atomic<bool> lightweightPending_{false};

  std::mutex monitorMutex_;
  std::condition_variable monitorCv_;
  bool monitorStop_ = false;
  bool reregisterNow_ = false;
  std::chrono::steady_clock::time_point keepAliveAt_;
  bool keepAliveArmed_ = false;
  std::thread monitorThread_;
};

}  // namespace h323
