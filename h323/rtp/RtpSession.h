// RtpSession: one RTP session of a call on a pair of UDP ports (RTP on an even port, RTCP on
// the next). It sends media packets with its own SSRC, sequence numbers and a random
// timestamp base; it receives on a thread of its own, keeps the reception statistics, and
// hands every accepted packet to a handler. Only one source is accepted: the first that
// sends from the expected host (any host when none is set). While nothing has come from the
// expected host, a valid stream from another source (the stream format, one SSRC, consecutive
// sequence numbers) is latched onto instead, and our RTP goes there too (symmetric RTP, for a
// peer behind a NAT or with several addresses). Latching only stands in while the expected
// host is silent: a valid stream from it (format, one SSRC, consecutive sequence numbers)
// replaces the latched one at any time, and our RTP goes back to the expected host. Once a
// source is accepted, packets from anywhere else are counted and dropped, and so are our own
// packets when they come back to us. A second thread reads RTCP and sends sender or
// receiver reports every few seconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "h323/h245/MediaAddress.h"
#include "h323/rtp/RtpPacket.h"
#include "h323/transport/PortRange.h"
#include "h323/transport/UdpSocket.h"

namespace h323 {

class RtpSession {
 public:
  struct Statistics {
    uint64_t packetsSent = 0, octetsSent = 0;
    uint64_t packetsReceived = 0, octetsReceived = 0;
    int64_t packetsLost = 0;          ///< expected minus received (may be negative with duplicates)
    uint64_t foreignDropped = 0;      ///< packets from another source than the accepted one
    uint64_t rtpRefused = 0;          ///< of those, RTP packets (not RTCP): lost to the call
    uint64_t malformedDropped = 0;    ///< datagrams that are not RTP
    double jitterMs = 0;              ///< interarrival jitter of the received stream
    uint64_t reportsSent = 0, reportsReceived = 0;
    int roundTripMs = -1;             ///< from the peer's reports; -1 until known
    double remoteLossPercent = -1;    ///< the peer's last report on our stream: lost since its previous one
    double remoteJitterMs = -1;       ///< the peer's last report on our stream: interarrival jitter
    int64_t remoteLost = -1;          ///< the peer's last report on our stream: lost since it began
    uint64_t remoteLostOf = 0;        ///< packets we had sent when that report arrived
    uint64_t reportsRefused = 0;      ///< RTCP from strangers, malformed, or with absurd values
    bool byeReceived = false;
  };

  /// Handler of accepted packets, on the session's receive thread: header, payload, arrival
  /// time (steady clock, ms).
  using PacketHandler = std::function<void(const RtpHeader& header, const uint8_t* payload, size_t size,
                                           int64_t arrivalMs)>;

  /// A session with RTP session ID SESSIONID; CNAME names us in RTCP.
  explicit RtpSession(unsigned sessionId = 1, std::string cname = "quorvel");
  ~RtpSession();
  RtpSession(const RtpSession&) = delete;
  RtpSession& operator=(const RtpSession&) = delete;

  /// Binds RTP and RTCP on LOCAL to the first free pair of RANGE (RTP even, RTCP RTP + 1; a
  /// range of "any port" lets the system choose). False when no pair is free.
  bool Open(const IpAddress& local, PortRange& range);
  /// Our RTP and RTCP addresses (the bound address, which may be 0.0.0.0: announce the
  /// interface towards the peer then).
  MediaAddress GetLocalDataAddress() const;
  MediaAddress GetLocalControlAddress() const;
  unsigned GetSessionId() const { return sessionId_; }

  /// Where our RTP goes.
  void SetRemoteDataAddress(const MediaAddress& address);
  /// Where our RTCP goes.
  void SetRemoteControlAddress(const MediaAddress& address);
  /// Accept RTP only from HOST (the negotiated peer); an invalid address accepts any host.
  /// A stream from elsewhere may still be latched onto while HOST has sent nothing.
  void SetExpectedSource(const IpAddress& host);
  /// What a stream from an unexpected source must look like to be latched onto: PAYLOADTYPE
  /// and payloads of whole frames of FRAMEBYTES (0: any size).
  void SetStreamFormat(uint8_t payloadType, unsigned frameBytes);
  /// The source RTP is accepted from (invalid until one is accepted).
  MediaAddress GetAcceptedSource() const;
  /// True when the accepted source is not the expected host (latched; our RTP goes there).
  bool IsLatched() const;
  /// The handler of accepted packets; replacing it waits for a call of the old one to end.
  void SetPacketHandler(PacketHandler handler);

  /// Lets the user read RTP with PollReceive instead of a receive thread of the session
  /// (fewer wake-ups: the audio thread reads the socket itself). Call it before Start.
  void SetPolledReceive(bool on) { polled_ = on; }
  /// Handles every RTP datagram waiting on the socket (polled mode); returns how many.
  size_t PollReceive();
  /// Starts the receive and report threads (no receive thread in polled mode). False when not
  /// open or already started.
  bool Start();
  /// Sends one packet of PAYLOADTYPE with TIMESTAMP (samples since the stream began; the
  /// session adds its random base). False when closed, no destination is set or sending fails.
  bool Send(uint8_t payloadType, uint32_t timestamp, const uint8_t* payload, size_t size, bool marker = false);
  /// Sends BYE, ends both threads and stops the sockets; waits for the threads. Idempotent.
  void Close();
  /// True between Open and Close.
  bool IsOpen() const { return open_ && !closed_; }

  Statistics GetStatistics() const;
  /// Our SSRC.
  uint32_t GetSsrc() const { return ssrc_; }
  /// Interval between our RTCP reports (default 5000 ms; tests use shorter ones).
  void SetReportInterval(unsigned ms) { reportIntervalMs_ = ms; }

  /// The steady clock in milliseconds, as used for arrival times.
  static int64_t NowMs();
  /// The same clock in microseconds.
  static int64_t NowUs();

 private:
  void RtpLoop();
  void RtcpLoop();
  /// One RTP datagram of SIZE bytes from IP:PORT that arrived at ARRIVALUS (NowUs's clock).
  void ProcessRtp(const uint8_t* data, size_t size, const IpAddress& ip, uint16_t port, int64_t arrivalUs);
  // A packet from a source other than the expected host, before any source was accepted:
  // true when it completes a valid stream to latch onto. mutex_ held.
  bool LatchCandidate(const RtpHeader& h, const IpAddress& ip, uint16_t port);
  void ProcessRtcp(const std::vector<uint8_t>& data, const IpAddress& ip);
  void SendReport(bool bye);

  const unsigned sessionId_;
  const std::string cname_;
  std::unique_ptr<UdpSocket> rtp_, rtcp_;
  std::thread rtpThread_, rtcpThread_;
  std::atomic<bool> open_{false}, started_{false}, closed_{false};
  std::atomic<bool> polled_{false};
  std::unique_ptr<DatagramBatch> pollBatch_;  // used by the polling thread only
  std::atomic<unsigned> reportIntervalMs_{5000};
  std::mutex handlerMutex_;
  PacketHandler handler_;

  mutable std::mutex mutex_;
  MediaAddress remoteData_, remoteControl_;
  IpAddress expectedSource_;
  // Sending.
  uint32_t ssrc_ = 0;
  uint16_t sequence_ = 0;
  uint32_t timestampBase_ = 0;
  uint32_t lastTimestamp_ = 0;
  bool sentSinceReport_ = false;
  // The accepted source.
  bool sourceLatched_ = false;
  IpAddress sourceIp_;
  uint16_t sourcePort_ = 0;
  uint32_t sourceSsrc_ = 0;
  // Latching onto a source other than the expected host.
  bool latched_ = false;
  int latchPayloadType_ = -1;  // -1: any
  unsigned latchFrameBytes_ = 0;  // 0: any size
  struct Candidate {
    IpAddress ip;
    uint16_t port = 0;
    uint32_t ssrc = 0;
    uint16_t sequence = 0;
    unsigned packets = 0;
  } candidate_;
  MediaAddress latchedControl_;  // where the latched source's RTCP comes from
  // Reception statistics (RFC 3550 appendix A.1 and A.8).
  bool seqStarted_ = false;
  uint16_t maxSeq_ = 0;
  uint32_t cycles_ = 0, baseSeq_ = 0, badSeq_ = 0x10000;
  uint64_t expectedPrior_ = 0, receivedPrior_ = 0;
  double jitter_ = 0;
  bool haveTransit_ = false;
  int64_t lastTransit_ = 0;
  uint32_t lastSrNtpMiddle_ = 0;
  int64_t lastSrArrivalMs_ = 0;
  int64_t lastForeignTraceMs_ = 0;
  Statistics stats_;
};

}  // namespace h323
