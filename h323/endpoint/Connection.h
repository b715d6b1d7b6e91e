// H323Connection: one call of an H323EndPoint, outgoing or incoming, with its H.225.0 call
// signalling over TCP (Q.931 in TPKT): Setup, Call Proceeding, Alerting, Connect, Release
// Complete; admission and disengage through the gatekeeper when registered.
//
// Threads: every connection runs its signalling on a thread of its own; the endpoint's hooks
// (OnAnswerCall, OnAlerting, OnConnectionEstablished, OnConnectionCleared) run on it, except
// that AnsweringCall(AnswerCallNow) made later reports the established call on the thread that
// made it. The object stays valid until the endpoint reaps it after OnConnectionCleared; hold
// it only while locked (H323EndPoint::FindConnectionWithLock ... Unlock()).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "h323/h245/H245Session.h"
#include "h323/media/CallMedia.h"
#include "h323/ras/Gatekeeper.h"
#include "h323/signalling/CallEndReason.h"
#include "h323/signalling/SignalPDU.h"
#include "h323/transport/ListenerTCP.h"
#include "h323/transport/TcpSocket.h"
#include "h323/transport/TransportAddress.h"

namespace h323 {

class H323EndPoint;

class H323Connection {
 public:
  using Time = std::chrono::system_clock::time_point;

  /// How an incoming call is answered.
  enum AnswerCallResponse {
    AnswerCallNow,             ///< connect at once
    AnswerCallDenied,          ///< refuse (end reason EndedByAnswerDenied)
    AnswerCallPending,         ///< alert the caller, answer later with AnsweringCall()
    AnswerCallDeferred,        ///< say nothing yet, answer later with AnsweringCall()
    AnswerCallAlertWithMedia,  ///< alert the caller with media open, answer later
    AnswerCallDeferredWithMedia,
    NumAnswerCallResponses
  };

  /// Where the call stands.
  enum Phase {
    SetupPhase,         ///< admission, connecting, Setup sent or received
    AlertingPhase,      ///< the called party is alerting
    ConnectedPhase,     ///< Connect sent or received
    EstablishedPhase,   ///< the call is up
    ShuttingDownPhase,  ///< being cleared
    ClearedPhase,       ///< cleared
    NumPhases
  };

  ~H323Connection();
  H323Connection(const H323Connection&) = delete;
  H323Connection& operator=(const H323Connection&) = delete;

  /// The call token that names this call in the endpoint ("ip$HOST:PORT/CRV").
  std::string GetCallToken() const;
  /// The 16-octet call identifier (H.225.0 CallIdentifier guid).
  std::string GetCallIdentifier() const;
  /// The 16-octet conference identifier.
  std::string GetConferenceIdentifier() const;
  /// The Q.931 call reference.
  unsigned GetCallReference() const;
  /// True for a call this endpoint received (answered or not).
  bool HadAnsweredCall() const { return incoming_; }
  /// The remote party's name (display name or h323-ID; the dialled party for an outgoing
  /// call until the far end tells its name).
  std::string GetRemotePartyName() const;
  /// The remote party's number (calling number, or the number dialled).
  std::string GetRemotePartyNumber() const;
  /// The remote signalling address ("ip$A.B.C.D:PORT"; empty before the connection exists).
  std::string GetRemotePartyAddress() const;
  /// When the call was set up (created), connected (epoch when never) and ended (epoch while
  /// the call runs).
  Time GetSetupUpTime() const;
  Time GetConnectionStartTime() const;
  Time GetConnectionEndTime() const;
  /// Why the call ended (NumCallEndReasons while it runs).
  CallEndReason GetCallEndReason() const;
  /// The Q.931 cause sent or received in Release Complete (0 when none).
  unsigned GetQ931Cause() const;
  Phase GetPhase() const;
  /// True once the call is up.
  bool IsEstablished() const { return GetPhase() == EstablishedPhase; }
  /// True once fast start opened the media channels.
  bool IsFastStart() const;
  /// True while H.245 travels inside the call-signalling messages.
  bool IsH245Tunnelling() const;
  /// True once the H.245 procedures run (tunnelled or on their own connection).
  bool HasH245() const;
  /// The audio media of the call (RTP session and streams).
  CallMedia& GetMedia() { return *media_; }
  /// Ends the call with EndedByDurationLimit SECONDS after it was established (0: no limit).
  void SetDurationLimit(unsigned seconds);

  /// Answers an incoming call that was left pending or deferred (any thread).
  void AnsweringCall(AnswerCallResponse response);
  /// Clears the call with REASON (any thread, also from the hooks); returns at once.
  void ClearCall(CallEndReason reason = EndedByLocalUser);

  /// Sends TONE ('0'-'9', '*', '#', 'A'-'D', '!' hook flash) as H.245 UserInputIndication
  /// (a signal when the peer announced signals, else alphanumeric). False when the call has no
  /// H.245 yet or the tone is not one of these.
  bool SendUserInputTone(char tone, unsigned durationMs = 0, unsigned logicalChannel = 0, unsigned rtpTimestamp = 0);
  /// Asks the remote party to call REMOTEPARTY instead (H.450.2 callTransferInitiate in a
  /// Facility); when its new call goes ahead this call ends with EndedByCallForwarded. False
  /// before the called party alerts, or while the call is being cleared.
  bool TransferCall(const std::string& remoteParty, const std::string& callIdentity = "");
  /// True for an incoming call whose Setup carried callTransferSetup (the result of a transfer).
  bool IsTransferredCall() const;

  /// Takes the lock that FindConnectionWithLock takes (recursive).
  void Lock();
  /// Releases one Lock() or FindConnectionWithLock(); the connection may go away after the
  /// last one.
  void Unlock();

 private:
  friend class H323EndPoint;

  H323Connection(H323EndPoint& endpoint, bool incoming, std::unique_ptr<TcpSocket> socket);
  /// Starts an outgoing call to ALIAS (may be empty) at ADDRESS (may be empty when admission
  /// gives it).
  void StartOutgoing(const std::string& alias, const H323TransportAddress& address);
  /// Starts the handling of an accepted call-signalling connection.
  void StartIncoming();
  /// Waits for the signalling thread to end (not from that thread).
  void Join();

  // Call signalling (ConnectionSignalling.cpp; clearing, timers and the end in Connection.cpp).
  void OutgoingMain();
  void IncomingMain();
  void SignallingLoop();
  bool HandlePDU(const H323SignalPDU& pdu);
  bool HandleMessage(const H323SignalPDU& pdu);
  void Finish();
  bool WritePDU(H323SignalPDU& pdu);
  bool Admit(bool answering, const std::string& alias, const H323TransportAddress& address,
             H323TransportAddress& destination);
  void SetEndReason(CallEndReason reason);
  void SendConnect();
  uint8_t Q931State() const;

  // The H.245 bridge (ConnectionH245.cpp).
  void CreateH245();
  void OnH245Send(const h245::MultimediaSystemControlMessage& msg);
  /// Sends the queued H.245 messages on the transport in use (Facility when tunnelling).
  void FlushH245();
  /// Sends a call-signalling message with our tunnelling flag and the queued tunnelled H.245.
  bool SendSignal(H323SignalPDU& pdu);
  /// Starts the H.245 procedures once a transport exists and fast start allows it.
  void StartH245();
  /// The H.245 and fast-start parts of a message from the peer.
  void HandleH245Fields(const H323SignalPDU& pdu);
  /// The caller: starts H.245 in our Setup (parallelH245Control beside a fast start offer,
  /// else h245Control) when the endpoint asks for it.
  void StartH245InSetup(H323SignalPDU& setup, bool fastStartOffered);
  void ConnectH245(const IpAddress& ip, uint16_t port);
  bool ListenH245(h225::TransportAddress& address);
  void RunH245Channel(std::unique_ptr<TcpSocket> socket);
  void H245Main();
  void StopH245();
  // Fast start (ConnectionFastStart.cpp).
  /// Adds our fast-start answer (when the caller offered one) to an Alerting or Connect.
  void AnswerFastStart(per::Optional<std::vector<std::string>>& field, per::Optional<h225::TransportAddress>& h245);
  /// The caller: the fastStart elements of a message from the called party (ANSWER, may be
  /// null) or its fastConnectRefused (REFUSED).
  void HandleFastStartAnswer(const std::vector<std::string>* answer, bool refused);
  /// True while the caller's fast start offer waits for our answer; h245Mutex_ held.
  bool FastStartAnswerPendingLocked() const;

  // Media start-up (ConnectionMedia.cpp).
  /// Lets our transmit channel open (the callee answered or alerts with media).
  void AllowMedia();
  /// Starts the media of CHANNEL (or keeps it for later while messages are on their way).
  void OnChannelOpened(const LogicalChannel& channel);
  /// Starts the media held back while a Connect was sent or handled.
  void StartDeferredChannels();
  /// Timers of the running call (H.245 answers, duration limit, end of session).
  bool CheckTimers();
  // How long the signalling thread may sleep before a timer of the call is due (milliseconds):
  // the H.245 answer timers when H245TIMERS, the grace after the peer ended H.245, the duration
  // limit; at most kTimerCheckMs, so that a timer armed meanwhile by another thread is seen.
  int TimerWaitMs(bool h245Timers) const;

  // Call transfer (H.450.2; ConnectionTransfer.cpp).
  /// The supplementary-service APDUs of a message from the peer.
  void HandleSupplementary(const H323SignalPDU& pdu);
  /// Sends APDU (an encoded supplementary-service element) in a Facility.
  bool SendSupplementary(const std::string& apdu);
  /// True while the call may be transferred (alerting, connected or up, not clearing); mutex_ held.
  bool CanTransferLocked() const;
  /// The transferred party: the peer asked us to call NUMBER instead.
  void OnTransferInitiate(int64_t invokeId, const std::string& callIdentity, const std::string& number);
  /// The transferred party: the new call went ahead (OK) or failed.
  void OnTransferResult(bool ok);
  /// A call made for a transfer tells the call it replaces how it went.
  void NotifyTransferPrimary(bool ok);
  /// True when PDU carries the return result of a callTransferInitiate we sent.
  bool AnswersOurTransfer(const H323SignalPDU& pdu) const;

  H323EndPoint& endpoint_;
  const bool incoming_;
  std::unique_ptr<TcpSocket> socket_;
  std::thread thread_;
  std::recursive_mutex userMutex_;
  unsigned lockCount_ = 0;                    // guarded by userMutex_
  std::shared_ptr<H323Connection> lockedSelf_;  // keeps a locked connection alive
  std::mutex writeMutex_;

  mutable std::mutex mutex_;  // guards the fields below
  std::string token_;
  std::string callId_;
  std::string conferenceId_;
  uint16_t callRef_ = 0;
  std::string remoteName_, remoteNumber_, remoteAddress_;
  std::string alias_;
  H323TransportAddress address_;
  Time setupTime_{}, connectTime_{}, endTime_{};
  Phase phase_ = SetupPhase;
  CallEndReason endReason_ = NumCallEndReasons;
  unsigned q931Cause_ = 0;
  bool clearing_ = false;
  bool signalStarted_ = false;  // a Setup was sent or received
  bool releaseDone_ = false;    // Release Complete sent or received
  bool releaseSending_ = false;  // ClearCall is writing the Release Complete
  std::condition_variable releaseCv_;  // with mutex_: releaseSending_ went false
  bool alertSent_ = false;
  bool announced_ = false;      // the endpoint's hooks know the call
  bool admitted_ = false;
  bool callProceedingReceived_ = false;
  H323SignalPDU connectPDU_;
  bool transferred_ = false;  // the Setup carried callTransferSetup
  int64_t transferSetupInvoke_ = -1;  // callee of a transfer: invoke to answer in Connect
  std::string transferSetupApdu_;     // caller of a transfer: callTransferSetup for our Setup
  std::string transferPrimary_;       // caller of a transfer: token of the call it replaces
  bool transferNotified_ = false;
  int64_t transferInitiateInvoke_ = -1;  // transferred party: the initiate being worked on
  std::string transferNewToken_;
  std::string releaseApdu_;             // supplementary-service element for our Release Complete
  int64_t nextInvokeId_ = 1;
  std::vector<int64_t> transferInitiateSent_;  // transferring party: our callTransferInitiate invokes

  // H.245 and media (the session and media live as long as the connection).
  std::unique_ptr<CallMedia> media_;
  std::unique_ptr<H245Session> h245_;
  mutable std::mutex h245Mutex_;  // guards the fields below; taken inside the session's lock
  std::vector<std::string> h245Queue_;  // encoded messages waiting for their transport
  bool tunnelling_ = false;             // H.245 travels in the Q.931 messages
  bool tunnelHold_ = false;             // queue tunnelled messages for the next Q.931 message
  bool h245Started_ = false;
  bool h245Ended_ = false;              // the peer sent EndSessionCommand
  std::chrono::steady_clock::time_point h245EndedAt_{};
  bool fastStartOffered_ = false;       // caller: our Setup carried fastStart
  std::vector<std::string> setupH245Sent_;   // caller: the H.245 our Setup carried, until the
                                             // peer's first answer shows it tunnels
  std::vector<std::string> setupH245_;  // callee: the H.245 of the caller's Setup, answered with
                                        // the fast start answer
  bool fastStartAnswered_ = false;      // callee: answer sent (or none possible)
  std::vector<std::string> fastStartOffer_;  // callee: the caller's proposals
  bool mediaAllowed_ = false;
  std::unique_ptr<TcpSocket> h245Socket_;
  std::unique_ptr<H323ListenerTCP> h245Listener_;
  std::thread h245Thread_;
  bool h245Stopped_ = false;
  std::atomic<unsigned> durationLimit_{0};
  bool deferChannels_ = false;                  // guarded by h245Mutex_
  std::vector<LogicalChannel> deferredChannels_;  // guarded by h245Mutex_
};

}  // namespace h323
