// H323EndPoint: the H.323 endpoint — names and aliases, port ranges, call-signalling
// listeners, the network interface table, and the gatekeeper client with its password and
// time-to-live. Applications subclass it and override the virtual hooks.
//
// Threads: the hooks run on the stack's threads (RAS receiving thread, keep-alive thread,
// listener threads), never on the caller's; they must not call RemoveGatekeeper() or
// ShutDown(). Call ShutDown() before a subclass object goes away.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "h323/codecs/CapabilityTable.h"
#include "h323/codecs/Codec.h"
#include "h323/endpoint/Connection.h"
#include "h323/media/SoundChannelSettings.h"
#include "h323/ras/Gatekeeper.h"
#include "h323/ras/RasTransport.h"
#include "h323/transport/InterfaceTable.h"
#include "h323/transport/ListenerTCP.h"
#include "h323/transport/PortRange.h"
#include "h323/transport/TcpSocket.h"
#include "h323/transport/TransportAddress.h"

namespace h323 {

class H323EndPoint {
 public:
  H323EndPoint();
  virtual ~H323EndPoint();
  H323EndPoint(const H323EndPoint&) = delete;
  H323EndPoint& operator=(const H323EndPoint&) = delete;

  /// Stops the listeners, clears every call (waiting for their threads), unregisters and
  /// removes the gatekeeper client; idempotent.
  void ShutDown();

  // --- Names -------------------------------------------------------------------------------
  /// Makes NAME (UTF-8) the local user name and the only alias.
  void SetLocalUserName(const std::string& name);
  /// The local user name (the first alias).
  std::string GetLocalUserName() const;
  /// Adds an alias (digits and * # , make a dialedDigits alias, anything else an h323-ID);
  /// false when empty or already present.
  bool AddAliasName(const std::string& name);
  /// Removes an alias; the last one is kept.
  bool RemoveAliasName(const std::string& name);
  /// The aliases, the local user name first.
  std::vector<std::string> GetAliasNames() const;

  // --- Ports -------------------------------------------------------------------------------
  /// Local ports for outgoing TCP connections (base..max; base 0: any).
  void SetTCPPorts(unsigned base, unsigned max);
  /// Local ports for UDP sockets (the RAS channel).
  void SetUDPPorts(unsigned base, unsigned max);
  /// Local ports for RTP and RTCP.
  void SetRtpIpPorts(unsigned base, unsigned max);
  PortRange& GetTCPPortRange() { return tcpPorts_; }
  PortRange& GetUDPPortRange() { return udpPorts_; }
  PortRange& GetRtpIpPortRange() { return rtpPorts_; }

  // --- Listeners ---------------------------------------------------------------------------
  /// Starts a TCP listener on IFACE ("ip$A.B.C.D:PORT"; no host or "*": every interface; no
  /// port: 1720; a trailing "+": shared, otherwise exclusive). False when it cannot listen.
  bool StartListener(const H323TransportAddress& iface);
  /// Starts LISTENER (opened here when it is not yet open) and keeps it.
  bool StartListener(std::unique_ptr<H323ListenerTCP> listener);
  /// Stops and removes LISTENER, or every listener when null; false when not found.
  bool RemoveListener(H323ListenerTCP* listener = nullptr);
  /// The transport addresses of the listeners, in the order they were started.
  std::vector<H323TransportAddress> GetListenerAddresses() const;
  /// Call-signalling addresses to announce: each listener's address, with an every-interface
  /// listener given the local address used towards REMOTE.
  std::vector<H323TransportAddress> GetInterfaceAddresses(const IpAddress& remote) const;
  /// The network interfaces of this machine (address, validity, loopback flag).
  static bool GetInterfaceTable(std::vector<InterfaceEntry>& table) { return h323::GetInterfaceTable(table); }

  // --- Gatekeeper --------------------------------------------------------------------------
  /// The password for the H.235 tokens (never traced); USERNAME, when given, is the name the
  /// tokens carry instead of the first alias. Applies to the current client too.
  void SetGatekeeperPassword(const std::string& password, const std::string& username = "");
  /// The registration time-to-live asked for in RRQ (seconds; 0: none asked).
  void SetGatekeeperTimeToLive(unsigned seconds);
  unsigned GetGatekeeperTimeToLive() const;
  /// Time per RAS attempt and retransmissions (default 3000 ms, 2).
  void SetRasRequestTimeout(int timeoutMs, unsigned retries);
  /// Discovers the gatekeeper at ADDRESS ("host[:port]", port 1719 by default) and registers.
  /// IDENTIFIER asks for that gatekeeper identifier (empty: any); LOCAL_ADDRESS is the local
  /// interface for RAS (empty: any). False when discovery or registration fails: after a
  /// failed discovery no client exists; after a failed registration the client stays with
  /// its fail reason.
  bool UseGatekeeper(const std::string& address, const std::string& identifier = "",
                     const std::string& localAddress = "");
  /// Unregisters (REASON: UnregRequestReason tag, −1 none) and removes the client.
  bool RemoveGatekeeper(int reason = -1);
  /// Ends the gatekeeper requests that wait while no registration stands (a discovery or a
  /// registration in progress) and refuses new gatekeepers from now on, so that the program
  /// can end at once; a standing registration keeps its client for the unregistration.
  void AbortGatekeeperRequests();
  /// The gatekeeper client, or null.
  H323Gatekeeper* GetGatekeeper() const;
  /// True while a client exists and is registered.
  bool IsRegisteredWithGatekeeper() const;
  /// A word for the last registration failure ("noResponse", "securityDenial", ...).
  std::string GetGatekeeperFailText() const;

  // --- Calls -------------------------------------------------------------------------------
  /// Calls REMOTE_PARTY: "NUMBER" or "NAME" (through the gatekeeper: ARQ, then Setup to the
  /// address it gives), "ALIAS@HOST[:PORT]" or "HOST[:PORT]" / "ip$HOST:PORT" (directly when
  /// not registered; with the address in the ARQ when registered). TOKEN receives the call
  /// token. Null when the party is empty, or is a bare number or name while not registered.
  /// The pointer stays valid only until the call is cleared: keep the token.
  H323Connection* MakeCall(const std::string& remoteParty, std::string& token, void* userData = nullptr);
  /// Clears the call TOKEN with REASON; false when no such call runs.
  bool ClearCall(const std::string& token, CallEndReason reason = EndedByLocalUser);
  /// Clears every call; WAIT: until each has ended and its thread is gone (never from a hook).
  void ClearAllCalls(CallEndReason reason = EndedByLocalUser, bool wait = true);
  /// The running call TOKEN, locked (release it with its Unlock()); null when none.
  H323Connection* FindConnectionWithLock(const std::string& token);
  /// True while the call TOKEN runs.
  bool HasConnection(const std::string& token) const;
  /// The tokens of the running calls.
  std::vector<std::string> GetAllConnections() const;
  /// Ends the call with CALLIDENTIFIER (16 octets; empty: every running call) with
  /// EndedByDurationLimit SECONDS after it was established.
  void SetCallDurationLimit(const std::string& callIdentifier, unsigned seconds);
  /// Time for the TCP connection to the called party (default 10000 ms).
  void SetConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
  int GetConnectTimeout() const { return connectTimeoutMs_; }
  /// Time for the caller's Setup on an accepted connection, for the first answer to our
  /// Setup, and for the rest of a message once its first octets came (default 10000 ms).
  void SetSignallingTimeout(int ms) { signallingTimeoutMs_ = ms; }
  int GetSignallingTimeout() const { return signallingTimeoutMs_; }
  /// Time the called party may alert before the call ends with EndedByNoAnswer; also how
  /// long an incoming call may wait for our answer (default 180000 ms).
  void SetNoAnswerTimeout(int ms) { noAnswerTimeoutMs_ = ms; }
  int GetNoAnswerTimeout() const { return noAnswerTimeoutMs_; }

  // --- Capabilities and media ------------------------------------------------------------
  /// The capabilities offered in calls started later, in order of preference (an empty table
  /// makes calls fail with EndedByCapabilityExchange). Configure it before calls start.
  CapabilityTable& GetCapabilities() { return capabilities_; }
  const CapabilityTable& GetCapabilities() const { return capabilities_; }
  /// Adds every known capability whose name matches PATTERN ("*" any text, "{sw}" literal)
  /// into set SIMULTANEOUS of descriptor DESCRIPTOR; returns how many were added.
  unsigned AddAllCapabilities(unsigned descriptor, unsigned simultaneous, const std::string& pattern);
  /// Adds the user-input capabilities (strings, DTMF signals, hook flash); returns how many
  /// were added.
  unsigned AddAllUserInputCapabilities(unsigned descriptor, unsigned simultaneous);

  /// How the sound channels of calls are opened (devices, buffer depth, sound system).
  SoundChannelSettings& GetSoundChannelSettings() { return soundSettings_; }
  /// Number of device buffers of the sound channels of later calls (at least 2).
  void SetSoundChannelBufferDepth(unsigned depth) { soundSettings_.SetBufferDepth(depth); }
  /// The play device of later calls (empty: the system default).
  void SetSoundChannelPlayDevice(const std::string& name) { soundSettings_.SetPlayDevice(name); }
  /// The record device of later calls (empty: the system default).
  void SetSoundChannelRecordDevice(const std::string& name) { soundSettings_.SetRecordDevice(name); }
  /// Jitter buffer bounds of calls started later (ms; default 20..200: the buffer grows from
  /// its minimum as the measured jitter asks).
  void SetAudioJitterDelay(unsigned minMs, unsigned maxMs);
  /// The jitter buffer bounds (ms).
  unsigned GetMinAudioJitterDelay() const { return minJitterMs_; }
  unsigned GetMaxAudioJitterDelay() const { return maxJitterMs_; }

  /// Calls offer and accept fast start unless MODE is true (default: fast start on).
  void DisableFastStart(bool mode) { fastStartDisabled_ = mode; }
  bool IsFastStartDisabled() const { return fastStartDisabled_; }
  /// Calls carry H.245 inside the call-signalling messages unless MODE is true; then a
  /// separate H.245 connection is used (default: tunnelling on).
  void DisableH245Tunneling(bool mode) { tunnellingDisabled_ = mode; }
  bool IsH245TunnelingDisabled() const { return tunnellingDisabled_; }
  /// Outgoing calls that tunnel H.245 start it in the Setup itself when MODE is true (beside
  /// the fast start offer, as established stacks do); by default it starts after the answer.
  void SetH245InSetup(bool mode) { h245InSetup_ = mode; }
  bool IsH245InSetup() const { return h245InSetup_; }

  /// Opens the sound channel of one direction of CONNECTION's audio: ISENCODING true for the
  /// sending (microphone) side, whose samples go to CODEC's Encode after its filters, false for
  /// the receiving (speaker) side, whose filters run after decoding. BUFFERSIZE in bytes. The
  /// default opens the devices of GetSoundChannelSettings(). Runs on the thread that opens the
  /// media channel; override to add codec filters or return another channel. Never null.
  virtual std::unique_ptr<qaudio::SoundChannel> OpenAudioChannel(H323Connection& connection, bool isEncoding,
                                                                unsigned bufferSize, Codec& codec);
  /// The processor that sees both directions of CONNECTION's audio between the sound devices
  /// and the codecs (echo cancellation and the like), made when the call's media is set up.
  /// The default has none (null).
  virtual std::shared_ptr<FrameProcessor> CreateFrameProcessor(H323Connection& connection);
  /// A user-input tone from the peer (one call per character); DURATIONMS 0 when not given.
  /// Runs on the connection's thread.
  virtual void OnUserInputTone(H323Connection& connection, char tone, unsigned durationMs);

  // --- Call hooks (on the connection's thread) -----------------------------------------------
  /// An incoming call from CALLER (its name); SETUP is the caller's message, CONNECT the one we
  /// will send. The default answers at once.
  virtual H323Connection::AnswerCallResponse OnAnswerCall(H323Connection& connection, const std::string& caller,
                                                          const H323SignalPDU& setup, H323SignalPDU& connect);
  /// The called party alerts (USER: its name); false clears the call.
  virtual bool OnAlerting(H323Connection& connection, const H323SignalPDU& alerting, const std::string& user);
  /// The call TOKEN is up.
  virtual void OnConnectionEstablished(H323Connection& connection, const std::string& token);
  /// The call TOKEN ended (its end reason and times are set).
  virtual void OnConnectionCleared(H323Connection& connection, const std::string& token);

  // --- Hooks -------------------------------------------------------------------------------
  /// Creates the gatekeeper client for TRANSPORT; override to use a subclass.
  virtual std::unique_ptr<H323Gatekeeper> CreateGatekeeper(std::unique_ptr<H323TransportUDP> transport);
  /// The gatekeeper says we are behind a NAT (an RCF whose nonStandardData begins "NAT=");
  /// PUBLIC_ADDRESS is the text after "NAT=".
  virtual void OnGatekeeperNATDetect(const std::string& publicAddress, const std::string& gkIdentifier,
                                     const H323TransportAddress& gkRouteAddress);
  /// A callCreditServiceControl from RCF, ACF or ServiceControlIndication: AMOUNT is the
  /// amount text, MODE true for credit (prepaid) and false for debit billing, DURATION_LIMIT
  /// the call duration limit in seconds (0 none).
  virtual void OnCallCreditServiceControl(const std::string& amount, bool mode, unsigned durationLimit);
  /// A full registration was confirmed.
  virtual void OnRegistrationConfirm(const std::string& gatekeeperId, const std::string& endpointId);
  /// A registration attempt failed (REASON: H323Gatekeeper::RegistrationFailReasons).
  virtual void OnRegistrationReject(unsigned reason, const std::string& text);
  /// The registration ended (REASON 1: by us, 2: by the gatekeeper).
  virtual void OnUnregistered(unsigned reason);
  /// An incoming call-signalling connection on a listener; the default starts an incoming
  /// call on it.
  virtual void OnIncomingConnection(std::unique_ptr<TcpSocket> connection, const H323TransportAddress& listener);

 private:
  friend class H323Connection;
  bool RemoveGatekeeperLocked(int reason);
  /// The registered gatekeeper client held for a request (null when not registered); every
  /// non-null result is given back with ReleaseGatekeeper().
  H323Gatekeeper* AcquireGatekeeper(bool mustBeRegistered);
  void ReleaseGatekeeper();
  /// MakeCall for a call that replaces PRIMARY (a transfer): its Setup carries SETUPAPDU.
  H323Connection* MakeTransferCall(const std::string& remoteParty, std::string& token, const std::string& primary,
                                   const std::string& setupApdu);
  /// Gives CONNECTION a token unique among the running calls built from BASE.
  std::string AssignToken(H323Connection& connection, const std::string& base);
  /// The connection's thread ended the call: it moves to the finished list.
  void ConnectionFinished(H323Connection& connection);
  /// Joins and frees finished connections.
  void ReapConnections();
  uint16_t NextCallReference();

  mutable std::mutex callsMutex_;  // guards the fields below
  std::condition_variable callsCv_;
  std::vector<std::shared_ptr<H323Connection>> connections_;
  std::vector<std::shared_ptr<H323Connection>> finished_;
  bool acceptCalls_ = true;
  uint16_t lastCallRef_ = 0;
  std::atomic<int> connectTimeoutMs_{10000};
  std::atomic<int> signallingTimeoutMs_{10000};
  std::atomic<int> noAnswerTimeoutMs_{180000};

  CapabilityTable capabilities_;
  SoundChannelSettings soundSettings_;
  std::atomic<unsigned> minJitterMs_{20}, maxJitterMs_{200};
  std::atomic<bool> fastStartDisabled_{false}, tunnellingDisabled_{false}, h245InSetup_{false};

  std::condition_variable gkUsersCv_;  // with gkMutex_
  unsigned gkUsers_ = 0;

  mutable std::mutex namesMutex_;
  std::vector<std::string> aliases_;
  PortRange tcpPorts_, udpPorts_, rtpPorts_;

  mutable std::mutex listenersMutex_;
  std::vector<std::unique_ptr<H323ListenerTCP>> listeners_;

  mutable std::mutex gkMutex_;  // guards the fields below
  std::unique_ptr<H323Gatekeeper> gatekeeper_;
  H323Gatekeeper* startingGatekeeper_ = nullptr;  // discovering, not yet gatekeeper_
  bool gatekeeperRequestsAborted_ = false;
  std::string password_;
  std::string gkUsername_;
  unsigned timeToLive_ = 0;
  int rasTimeoutMs_ = 3000;
  unsigned rasRetries_ = 2;
  std::string failText_;
  std::mutex useMutex_;  // serialises UseGatekeeper and RemoveGatekeeper
};

}  // namespace h323
