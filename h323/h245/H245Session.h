// H245Session: the H.245 procedures of one call as a transport-agnostic state machine:
// master-slave determination, capability exchange, audio logical channels, user input,
// round-trip delay, end of session, and fast start. Decoded messages go in through
// HandleMessage; messages to send come out through the `send` callback, so the call
// signalling can carry them tunnelled in Q.931 or over a separate H.245 connection.
//
// Every public function may be called from any thread; the session serialises them. Callbacks
// run on the calling thread while the session is locked; they may call the session again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "h323/asn/h245.h"
#include "h323/codecs/CapabilityTable.h"
#include "h323/h245/LogicalChannel.h"
#include "h323/h245/MediaAddress.h"

namespace h323 {

class H245Session {
 public:
  using Clock = std::chrono::steady_clock;

  /// Why the procedures failed; the call is usually cleared then.
  enum class Failure {
    CapabilityExchange,    ///< our capability set was rejected or not answered
    MasterSlave,           ///< master-slave determination failed
    NoCommonCapabilities,  ///< no audio codec both sides know
    ChannelOpen,           ///< the peer did not open or accept a channel in time
  };

  struct Callbacks {
    /// Sends one message to the peer (required).
    std::function<void(const h245::MultimediaSystemControlMessage&)> send;
    /// Our RTP and RTCP addresses for SESSIONID; false when no media session can be had.
    std::function<bool(unsigned sessionId, MediaAddress& rtp, MediaAddress& rtcp)> localMediaAddress;
    /// The peer's capabilities arrived (also for a later, changed set).
    std::function<void(const CapabilityTable& remote)> onRemoteCapabilities;
    /// Master-slave determination is done.
    std::function<void(bool master)> onMasterSlave;
    /// A channel is open: a transmit channel once the peer accepted it, a receive channel once
    /// we accepted it (fast start channels when the answer is made or received).
    std::function<void(const LogicalChannel& channel)> onChannelOpened;
    /// A channel was closed (by either side).
    std::function<void(const LogicalChannel& channel)> onChannelClosed;
    /// A tone from the peer (UserInputIndication signal, or each character of an alphanumeric
    /// indication when onUserInputString is not set); DURATION in ms, 0 when not given.
    std::function<void(char tone, unsigned durationMs)> onUserInputTone;
    /// An alphanumeric UserInputIndication.
    std::function<void(const std::string& text)> onUserInputString;
    /// The peer sent EndSessionCommand.
    std::function<void()> onEndSession;
    /// A procedure failed.
    std::function<void(Failure failure, const std::string& why)> onFailure;
    /// A round-trip delay measurement finished (milliseconds).
    std::function<void(unsigned ms)> onRoundTripDelay;
  };

  struct Options {
    /// H.245 terminal type for master-slave determination (50: terminal).
    unsigned terminalType = 50;
    /// Open our transmit channel by ourselves once capabilities and master-slave are settled
    /// (unless fast start opened one).
    bool autoOpenTransmit = true;
    /// Answer time of the peer for each procedure.
    std::chrono::milliseconds responseTimeout{15000};
  };

  H245Session(const CapabilityTable& local, Callbacks callbacks, Options options);
  H245Session(const CapabilityTable& local, Callbacks callbacks) : H245Session(local, std::move(callbacks), Options{}) {}
  ~H245Session();
  H245Session(const H245Session&) = delete;
  H245Session& operator=(const H245Session&) = delete;

  /// Starts the procedures: sends our capability set and starts master-slave determination.
  /// Later calls do nothing.
  void Start();
  /// Starts the procedures in answer to the messages the peer opened with before our answer
  /// (the H.245 of its Setup, encoded): our capability set first, then the answers to those
  /// messages, and our own master-slave determination only when the peer did not start one —
  /// the form in which established stacks answer H.245 sent in the Setup. After Start the
  /// messages are only handled.
  void StartInAnswer(const std::vector<std::string>& opening);
  /// Handles one message from the peer. False when the message was not understood (it was
  /// answered with FunctionNotUnderstood where H.245 asks for that).
  bool HandleMessage(const h245::MultimediaSystemControlMessage& msg);
  /// Decodes and handles one encoded message; false when it cannot be decoded.
  bool HandleEncoded(const uint8_t* data, size_t size);
  /// Checks the answer timers at NOW; call it when NextDeadline() has passed.
  void Tick(Clock::time_point now = Clock::now());
  /// The earliest time an answer timer runs out, or nothing while no answer is awaited.
  std::optional<Clock::time_point> NextDeadline() const;

  /// Sends a tone as UserInputIndication: a signal when the peer accepts DTMF signals, else
  /// alphanumeric. TONE is one of 0-9 * # A-D, or ! for hook flash. False for other tones or
  /// after the session ended.
  bool SendUserInputTone(char tone, unsigned durationMs = 0);
  /// Sends an alphanumeric UserInputIndication.
  bool SendUserInputString(const std::string& text);
  /// Opens a transmit channel with our best codec that the peer accepts (normally automatic).
  bool OpenTransmitChannel();
  /// Turns the automatic opening of our transmit channel on or off (Options::autoOpenTransmit);
  /// turning it on opens the channel now when everything it needs is settled.
  void SetAutoOpenTransmit(bool on);
  /// Closes a channel of ours (transmit) or asks the peer to close one of its (receive).
  bool CloseChannel(unsigned number, bool transmit);
  /// Sends EndSessionCommand (disconnect); the session handles nothing more afterwards.
  void SendEndSession();
  /// Sends a RoundTripDelayRequest; onRoundTripDelay reports the answer.
  void SendRoundTripDelayRequest();

  // --- Fast start --------------------------------------------------------------------------
  /// Caller: the encoded OpenLogicalChannel proposals for the Setup's fastStart: one transmit
  /// and one receive proposal per local audio capability. Empty when no media address exists.
  /// Until the answer is handled or FastStartDeclined is called, no transmit channel is opened
  /// through H.245.
  std::vector<std::string> BuildFastStartOffer();
  /// Caller: the callee answered without fastStart (Connect without it, or it asked for
  /// H.245): channels are opened through H.245 from now on.
  void FastStartDeclined();
  /// Callee: chooses, in the caller's order, the first proposal of each direction with a codec
  /// of ours; fills ANSWER with the encoded accepted channels and opens them. False when
  /// nothing could be accepted (then the call goes on without fast start). The answer has the
  /// established form: our transmit channel numbered from 101 with our RTCP address only, the
  /// caller's channel numbered as proposed with our RTP and RTCP addresses. Should the caller
  /// then open its transmit channel through H.245, it did not take the answer: the answered
  /// channels are dropped and ours opens through H.245 as well.
  bool AnswerFastStart(const std::vector<std::string>& offer, std::vector<std::string>& answer);
  /// Caller: takes the callee's fastStart answer and opens the channels it names. False when
  /// the answer holds no usable channel.
  bool HandleFastStartAnswer(const std::vector<std::string>& answer);
  /// True once fast start opened channels (offer answered or answer received).
  bool FastStartActive() const;

  // --- State ---------------------------------------------------------------------------------
  /// True once master-slave determination finished; MASTER tells the outcome.
  bool IsMasterSlaveDetermined() const;
  bool IsMaster() const;
  /// True once the peer acknowledged our capability set.
  bool IsLocalCapabilitiesAcknowledged() const;
  /// True once the peer's capability set arrived.
  bool HasRemoteCapabilities() const;
  /// A copy of the peer's capabilities.
  CapabilityTable GetRemoteCapabilities() const;
  /// The open channels.
  std::vector<LogicalChannel> GetChannels() const;
  /// True after EndSessionCommand was sent or received.
  bool IsEnded() const;

  /// The readable name of a message for traces ("request terminalCapabilitySet").
  static std::string MessageName(const h245::MultimediaSystemControlMessage& msg);

 private:
  enum class MsdState { Idle, OutgoingAwaitingResponse, IncomingAwaitingResponse, Determined, Failed };
  enum class TcsState { Idle, AwaitingAck, Acknowledged, Rejected };

  struct PendingChannel {
    LogicalChannel channel;
    Clock::time_point deadline;
    bool closing = false;
  };

  void Send(const h245::MultimediaSystemControlMessage& msg);
  void Fail(Failure failure, const std::string& why);
  void SendCapabilitySet();
  void SendMasterSlaveDetermination();
  void CheckAutoOpen();
  /// Callee: the caller opened channel OPENEDNUMBER through H.245 after our fast start answer,
  /// so it did not take that answer: the answered channels are dropped, and H.245 opens ours.
  void FastStartNotTakenLocked(unsigned openedNumber);
  bool LocalAddresses(MediaAddress& rtp, MediaAddress& rtcp);

  void OnMasterSlaveDetermination(const h245::MasterSlaveDetermination& pdu);
  void OnMasterSlaveDeterminationAck(const h245::MasterSlaveDeterminationAck& pdu);
  void OnMasterSlaveDeterminationReject();
  void OnTerminalCapabilitySet(const h245::TerminalCapabilitySet& pdu);
  void OnTerminalCapabilitySetAck(const h245::TerminalCapabilitySetAck& pdu);
  void OnTerminalCapabilitySetReject(const h245::TerminalCapabilitySetReject& pdu);
  void OnOpenLogicalChannel(const h245::OpenLogicalChannel& pdu);
  void OnOpenLogicalChannelAck(const h245::OpenLogicalChannelAck& pdu);
  void OnOpenLogicalChannelReject(const h245::OpenLogicalChannelReject& pdu);
  void OnCloseLogicalChannel(const h245::CloseLogicalChannel& pdu);
  void OnCloseLogicalChannelAck(const h245::CloseLogicalChannelAck& pdu);
  void OnRequestChannelClose(const h245::RequestChannelClose& pdu);
  void OnUserInput(const h245::UserInputIndication& pdu);
  void SendOpenLogicalChannelReject(int64_t number, uint32_t cause);
  bool OpenTransmitChannelLocked(size_t startIndex);
  void CloseTransmitLocked(unsigned number);
  void SendFunctionNotUnderstood(const h245::MultimediaSystemControlMessage& msg);

  mutable std::recursive_mutex mutex_;
  CapabilityTable local_;
  CapabilityTable remote_;
  Callbacks cb_;
  Options opt_;
  bool started_ = false;
  bool ended_ = false;

  MsdState msd_ = MsdState::Idle;
  bool master_ = false;
  uint32_t determinationNumber_ = 0;
  unsigned msdRetries_ = 0;
  Clock::time_point msdDeadline_{};

  TcsState tcs_ = TcsState::Idle;
  unsigned tcsSequence_ = 0;
  Clock::time_point tcsDeadline_{};
  bool haveRemoteCaps_ = false;

  unsigned nextChannelNumber_ = 1;
  size_t transmitCandidate_ = 0;  // next local capability to try when a transmit OLC is rejected
  std::map<unsigned, PendingChannel> outgoing_;       // our transmit channels awaiting ack or close ack
  std::map<unsigned, LogicalChannel> transmit_;       // open transmit channels
  std::map<unsigned, LogicalChannel> receive_;        // open receive channels (peer's numbers)

  // Fast start
  bool fastStartActive_ = false;
  bool fastStartPending_ = false;
  bool fastStartAnswered_ = false;  // callee: our answer opened the fast start channels
  struct Proposal {
    std::shared_ptr<const AudioCapability> capability;
    bool transmit = false;
  };
  std::map<unsigned, Proposal> fastStartOffer_;

  unsigned rtdSequence_ = 0;
  bool rtdPending_ = false;
  Clock::time_point rtdSent_{};
};

}  // namespace h323
