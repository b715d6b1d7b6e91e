#include "h323/rtp/RtpSession.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "h323/rtp/RtcpPacket.h"
#include "platform/Trace.h"

namespace h323 {
namespace {

uint32_t Random32() {
  static std::mutex m;
  static std::mt19937 rng{std::random_device{}()};
  std::lock_guard<std::mutex> lock(m);
  return static_cast<uint32_t>(rng());
}

// NTP time now: seconds since 1900 in the upper half, fraction in the lower.
uint64_t NtpNow() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  uint64_t secs = static_cast<uint64_t>(us / 1000000) + 2208988800ull;
  uint64_t frac = (static_cast<uint64_t>(us % 1000000) << 32) / 1000000;
  return (secs << 32) | frac;
}

constexpr uint32_t kMaxDropout = 3000;
constexpr uint32_t kMaxMisorder = 100;
constexpr unsigned kClockRate = 8000;
// Packets in a row that make a stream from an unexpected source worth latching onto (60 ms
// of audio at 20 ms a packet), and the largest sequence step between two of them.
constexpr unsigned kLatchPackets = 3;
constexpr uint16_t kLatchMaxStep = 4;

}  // namespace

int64_t RtpSession::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t RtpSession::NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

RtpSession::RtpSession(unsigned sessionId, std::string cname) : sessionId_(sessionId), cname_(std::move(cname)) {
  ssrc_ = Random32();
  sequence_ = static_cast<uint16_t>(Random32());
  timestampBase_ = Random32();
}

RtpSession::~RtpSession() { Close(); }

bool RtpSession::Open(const IpAddress& local, PortRange& range) {
  if (open_) return false;
  unsigned tries = range.Count() + 1;
  for (unsigned i = 0; i < tries; ++i) {
    uint16_t port = range.Next();
    if (port != 0 && (port % 2 != 0 || port == 65535 || port + 1 > range.Max())) continue;
    auto rtp = std::make_unique<UdpSocket>();
    auto rtcp = std::make_unique<UdpSocket>();
    if (port == 0) {
      // Any port: let the system choose an even one with a free neighbour.
      bool ok = false;
      for (int attempt = 0; attempt < 20 && !ok; ++attempt) {
        rtp = std::make_unique<UdpSocket>();
        rtcp = std::make_unique<UdpSocket>();
        if (!rtp->Open(local, 0)) break;
        uint16_t p = rtp->LocalPort();
        if (p % 2 != 0 || p == 65535) continue;
        ok = rtcp->Open(local, static_cast<uint16_t>(p + 1));
      }
      if (!ok) continue;
    } else if (!rtp->Open(local, port) || !rtcp->Open(local, static_cast<uint16_t>(port + 1))) {
      continue;
    }
    rtp_ = std::move(rtp);
    rtcp_ = std::move(rtcp);
    // Arrival times from the system: what a thread reading on its own schedule sees is late
    // by up to one of its passes, which jitter figures and the jitter buffer must not see.
    if (!rtp_->StampArrivals()) QTRACE(2, "RTP", "session " << sessionId_ << ": no arrival times from the system");
    open_ = true;
    QTRACE(4, "RTP", "session " << sessionId_ << " on " << local.ToString() << ":" << rtp_->LocalPort());
    return true;
  }
  QTRACE(1, "RTP", "no free RTP port pair in " << range.Base() << "-" << range.Max());
  return false;
}

MediaAddress RtpSession::GetLocalDataAddress() const {
  if (!rtp_) return {};
  return MediaAddress{rtp_->LocalIp(), rtp_->LocalPort()};
}

MediaAddress RtpSession::GetLocalControlAddress() const {
  if (!rtcp_) return {};
  return MediaAddress{rtcp_->LocalIp(), rtcp_->LocalPort()};
}

void RtpSession::SetRemoteDataAddress(const MediaAddress& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  remoteData_ = address;
}

void RtpSession::SetRemoteControlAddress(const MediaAddress& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  remoteControl_ = address;
}

void RtpSession::SetExpectedSource(const IpAddress& host) {
  std::lock_guard<std::mutex> lock(mutex_);
  expectedSource_ = host;
}

void RtpSession::SetStreamFormat(uint8_t payloadType, unsigned frameBytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  latchPayloadType_ = payloadType;
  latchFrameBytes_ = frameBytes;
}

MediaAddress RtpSession::GetAcceptedSource() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sourceLatched_ ? MediaAddress{sourceIp_, sourcePort_} : MediaAddress{};
}

bool RtpSession::IsLatched() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return latched_;
}

void RtpSession::SetPacketHandler(PacketHandler handler) {
  // Waits for a handler call in progress, so the old handler's owner may go away afterwards.
  std::lock_guard<std::mutex> lock(handlerMutex_);
  handler_ = std::move(handler);
}

bool RtpSession::Start() {
  if (!open_ || closed_ || started_.exchange(true)) return false;
  if (!polled_) rtpThread_ = std::thread([this] { RtpLoop(); });
  rtcpThread_ = std::thread([this] { RtcpLoop(); });
  return true;
}

bool RtpSession::Send(uint8_t payloadType, uint32_t timestamp, const uint8_t* payload, size_t size, bool marker) {
  if (!open_ || closed_ || size > 1400) return false;
  uint8_t packet[kRtpHeaderSize + 1400];
  MediaAddress dest;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dest = remoteData_;
    if (!dest.IsValid()) return false;
    if (latched_) dest = MediaAddress{sourceIp_, sourcePort_};  // symmetric RTP
    RtpHeader h;
    h.marker = marker;
    h.payloadType = payloadType;
    h.sequence = sequence_++;
    h.timestamp = timestampBase_ + timestamp;
    h.ssrc = ssrc_;
    BuildRtpHeader(h, packet);
    lastTimestamp_ = h.timestamp;
    ++stats_.packetsSent;
    stats_.octetsSent += size;
    sentSinceReport_ = true;
  }
  if (size > 0) std::memcpy(packet + kRtpHeaderSize, payload, size);
  return rtp_->SendTo(packet, kRtpHeaderSize + size, dest.ip, dest.port);
}

void RtpSession::Close() {
  if (closed_.exchange(true)) return;
  if (started_) SendReport(true);
  if (rtp_) rtp_->Close();
  if (rtcp_) rtcp_->Close();
  if (rtpThread_.joinable()) rtpThread_.join();
  if (rtcpThread_.joinable()) rtcpThread_.join();
  auto s = GetStatistics();
  if (open_)
    QTRACE(3, "RTP", "session " << sessionId_ << " closed: sent " << s.packetsSent << ", received " << s.packetsReceived
                                << ", lost " << s.packetsLost << ", foreign " << s.foreignDropped << ", malformed "
                                << s.malformedDropped);
}

RtpSession::Statistics RtpSession::GetStatistics() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Statistics s = stats_;
  s.jitterMs = jitter_ * 1000.0 / kClockRate;
  return s;
}

size_t RtpSession::PollReceive() {
  if (!open_ || closed_ || !polled_) return 0;
  if (!pollBatch_) pollBatch_ = std::make_unique<DatagramBatch>();
  DatagramBatch& batch = *pollBatch_;
  size_t n = 0;
  // Usually one system call takes everything that came since the last pass. A bound keeps a
  // flood from holding the audio thread.
  while (n < 64 && rtp_->TryReadBatch(batch) == UdpSocket::ReadResult::Data) {
    const int64_t now = NowUs();
    for (size_t i = 0; i < batch.Size(); ++i, ++n)
      ProcessRtp(batch[i].data, batch[i].size, batch[i].ip, batch[i].port, now - batch[i].ageUs);
    if (batch.Truncated() > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      stats_.malformedDropped += batch.Truncated();
    }
    if (batch.Size() + batch.Truncated() < DatagramBatch::kSlots) break;  // nothing more waits
  }
  return n;
}

void RtpSession::RtpLoop() {
  qtrace::SetThreadName("rtp-rx");
  std::vector<uint8_t> data;
  data.reserve(65536);
  IpAddress ip;
  uint16_t port = 0;
  for (;;) {
    auto r = rtp_->ReadFrom(data, ip, port, -1);
    if (r == UdpSocket::ReadResult::Data) {
      ProcessRtp(data.data(), data.size(), ip, port, NowUs());
    } else if (r != UdpSocket::ReadResult::Timeout) {
      if (r == UdpSocket::ReadResult::Error) QTRACE(1, "RTP", "receive error: session " << sessionId_ << " stops reading");
      return;
    }
  }
}

void RtpSession::ProcessRtp(const uint8_t* data, size_t size, const IpAddress& ip, uint16_t port,
                            int64_t arrivalUs) {
  RtpHeader h;
  const int64_t now = arrivalUs / 1000;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ParseRtp(data, size, h)) {
      ++stats_.malformedDropped;
      return;
    }
    bool foreign = false;
    const bool fromExpected = !expectedSource_.IsValid() || ip == expectedSource_;
    if (h.ssrc == ssrc_) {
      // Our own stream come back (a peer address that is ours, a reflecting relay): never a
      // source to accept or to latch onto.
      foreign = true;
    } else if (sourceLatched_ && latched_ && expectedSource_.IsValid() && ip == expectedSource_) {
      // The signalled host sends after all: the stand-in gives way to a valid stream from it,
      // and our RTP goes to the signalled address again.
      if (LatchCandidate(h, ip, port)) {
        QTRACE(2, "RTP", "session " << sessionId_ << ": the signalled host sends from " << ip.ToString() << ":" << port
                                    << " (SSRC " << h.ssrc << "); its stream replaces the one from "
                                    << sourceIp_.ToString() << ":" << sourcePort_ << ", our RTP goes back to it");
        latched_ = false;
        latchedControl_ = {};
        sourceIp_ = ip;
        sourcePort_ = port;
        sourceSsrc_ = h.ssrc;
        seqStarted_ = false;
        haveTransit_ = false;
        candidate_ = {};
      } else {
        foreign = true;
      }
    } else if (sourceLatched_) {
      foreign = ip != sourceIp_ || port != sourcePort_ || (!latched_ && !fromExpected);
    } else if (fromExpected) {
      sourceLatched_ = true;
      sourceIp_ = ip;
      sourcePort_ = port;
      sourceSsrc_ = h.ssrc;
      QTRACE(4, "RTP", "session " << sessionId_ << " receives from " << ip.ToString() << ":" << port);
    } else if (LatchCandidate(h, ip, port)) {
      sourceLatched_ = true;
      latched_ = true;
      sourceIp_ = ip;
      sourcePort_ = port;
      sourceSsrc_ = h.ssrc;
      QTRACE(2, "RTP", "session " << sessionId_ << ": nothing from the signalled host " << expectedSource_.ToString()
                                  << ", latched onto the stream from " << ip.ToString() << ":" << port
                                  << " (SSRC " << h.ssrc << "); our RTP goes there too");
    } else {
      foreign = true;
    }
    if (foreign) {
      ++stats_.foreignDropped;
      ++stats_.rtpRefused;
      if (now - lastForeignTraceMs_ >= 1000) {
        lastForeignTraceMs_ = now;
        QTRACE(2, "RTP", "dropping packets from " << ip.ToString() << ":" << port << " (" << stats_.foreignDropped
                                                  << " so far)");
      }
      return;
    }
    if (h.ssrc != sourceSsrc_) {
      sourceSsrc_ = h.ssrc;  // the peer restarted its stream
      seqStarted_ = false;
      haveTransit_ = false;
    }
    // Sequence bookkeeping after RFC 3550 A.1.
    uint16_t seq = h.sequence;
    if (!seqStarted_) {
      seqStarted_ = true;
      baseSeq_ = seq;
      maxSeq_ = seq;
      cycles_ = 0;
      badSeq_ = 0x10000;
      expectedPrior_ = receivedPrior_ = 0;
      stats_.packetsReceived = 0;
    } else {
      uint16_t delta = static_cast<uint16_t>(seq - maxSeq_);
      if (delta < kMaxDropout) {
        if (seq < maxSeq_) cycles_ += 0x10000;
        maxSeq_ = seq;
      } else if (delta <= 0x10000 - kMaxMisorder) {
        if (seq == badSeq_) {
          baseSeq_ = seq;  // two in a row after a jump: the sender restarted
          maxSeq_ = seq;
          cycles_ = 0;
          expectedPrior_ = receivedPrior_ = 0;
          stats_.packetsReceived = 0;
        } else {
          badSeq_ = (seq + 1u) & 0xFFFF;
          return;
        }
      }
    }
    ++stats_.packetsReceived;
    stats_.octetsReceived += h.payloadSize;
    uint64_t expected = static_cast<uint64_t>(cycles_) + maxSeq_ - baseSeq_ + 1;
    stats_.packetsLost = static_cast<int64_t>(expected) - static_cast<int64_t>(stats_.packetsReceived);
    int64_t transit = arrivalUs * kClockRate / 1000000 - static_cast<int64_t>(h.timestamp);
    if (haveTransit_) {
      int64_t d = transit - lastTransit_;
      if (d < 0) d = -d;
      if (d < 10 * kClockRate) jitter_ += (static_cast<double>(d) - jitter_) / 16.0;
    }
    lastTransit_ = transit;
    haveTransit_ = true;
  }
  std::lock_guard<std::mutex> lock(handlerMutex_);
  if (handler_) handler_(h, data + h.payloadOffset, h.payloadSize, now);
}

bool RtpSession::LatchCandidate(const RtpHeader& h, const IpAddress& ip, uint16_t port) {
  bool format = h.payloadSize > 0 && (latchPayloadType_ < 0 || h.payloadType == latchPayloadType_) &&
                (latchFrameBytes_ == 0 || h.payloadSize % latchFrameBytes_ == 0);
  if (!format) return false;
  Candidate& c = candidate_;
  uint16_t step = static_cast<uint16_t>(h.sequence - c.sequence);
  if (c.packets > 0 && ip == c.ip && port == c.port && h.ssrc == c.ssrc && step >= 1 && step <= kLatchMaxStep) {
    ++c.packets;
  } else {
    c.ip = ip;
    c.port = port;
    c.ssrc = h.ssrc;
    c.packets = 1;
  }
  c.sequence = h.sequence;
  return c.packets >= kLatchPackets;
}

void RtpSession::RtcpLoop() {
  qtrace::SetThreadName("rtcp");
  std::vector<uint8_t> data;
  data.reserve(65536);
  IpAddress ip;
  uint16_t port = 0;
  int64_t nextReport = NowMs() + reportIntervalMs_;
  for (;;) {
    int wait = static_cast<int>(std::max<int64_t>(0, nextReport - NowMs()));
    auto r = rtcp_->ReadFrom(data, ip, port, wait);
    if (r == UdpSocket::ReadResult::Data) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Reports count only from the call's peer: the host RTP is accepted from or, before any
      // RTP came, the signalled host or the address its reports were announced at.
      bool fromPeer = sourceLatched_ ? ip == sourceIp_ || (remoteControl_.IsValid() && ip == remoteControl_.ip)
                                     : !expectedSource_.IsValid() || ip == expectedSource_ ||
                                           (remoteControl_.IsValid() && ip == remoteControl_.ip);
      if (!fromPeer) {
        ++stats_.foreignDropped;
        ++stats_.reportsRefused;
        continue;
      }
      // A latched peer's reports show where ours must go to pass its NAT.
      if (latched_ && ip == sourceIp_) latchedControl_ = MediaAddress{ip, port};
    } else if (r != UdpSocket::ReadResult::Timeout) {
      return;
    }
    if (r == UdpSocket::ReadResult::Data) ProcessRtcp(data, ip);
    if (NowMs() >= nextReport) {
      SendReport(false);
      // RFC 3550 spreads reports over 0.5 to 1.5 times the interval.
      unsigned interval = reportIntervalMs_;
      nextReport = NowMs() + interval / 2 + Random32() % (interval + 1);
    }
  }
}

void RtpSession::ProcessRtcp(const std::vector<uint8_t>& data, const IpAddress& ip) {
  RtcpInfo info = ParseRtcpCompound(data.data(), data.size());
  std::lock_guard<std::mutex> lock(mutex_);
  if (!info.valid) {
    ++stats_.malformedDropped;
    ++stats_.reportsRefused;
    return;
  }
  // Once the peer's stream is known, its reports carry its SSRC.
  if (sourceLatched_ && seqStarted_ && info.senderSsrc != sourceSsrc_) {
    ++stats_.foreignDropped;
    ++stats_.reportsRefused;
    QTRACE(2, "RTP", "session " << sessionId_ << ": RTCP from " << ip.ToString() << " with SSRC " << info.senderSsrc
                                << " (the stream is " << sourceSsrc_ << ") ignored");
    return;
  }
  ++stats_.reportsReceived;
  if (info.haveSenderInfo) {
    lastSrNtpMiddle_ = static_cast<uint32_t>(info.sender.ntp >> 16);
    lastSrArrivalMs_ = NowMs();
  }
  for (const auto& b : info.blocks) {
    if (b.ssrc != ssrc_) continue;
    // Values no real stream has (a jitter of more than 10 s, "negative" in its 32 bits;
    // more lost than we ever sent) make the whole block worthless.
    const uint64_t sent = stats_.packetsSent;
    if (b.jitter > 10 * kClockRate || (b.cumulativeLost > 0 && static_cast<uint64_t>(b.cumulativeLost) > sent + 16)) {
      ++stats_.reportsRefused;
      QTRACE(2, "RTP", "session " << sessionId_ << ": report block with absurd values ignored (jitter " << b.jitter
                                  << ", lost " << b.cumulativeLost << " of " << sent << ")");
      continue;
    }
    // A round trip of more than 10 s (or "negative", wrapped) is no measurement either.
    int roundTrip = -1;
    if (b.lastSr != 0) {
      uint32_t nowMiddle = static_cast<uint32_t>(NtpNow() >> 16);
      uint32_t rtt = nowMiddle - b.lastSr - b.delaySinceLastSr;
      // The peer's delay is counted in milliseconds or coarser: a round trip a little below
      // zero is a short one, not a wrapped one.
      if (rtt >= 0xFFFFFFFFu - 65536u / 50) rtt = 0;
      if (rtt >= 65536u * 10) {
        ++stats_.reportsRefused;
        QTRACE(2, "RTP", "session " << sessionId_ << ": report block with a round trip out of range ignored");
        continue;
      }
      roundTrip = static_cast<int>(static_cast<uint64_t>(rtt) * 1000 / 65536);
    }
    if (roundTrip >= 0) stats_.roundTripMs = roundTrip;
    stats_.remoteLossPercent = b.fractionLost * 100.0 / 256.0;
    stats_.remoteJitterMs = b.jitter * 1000.0 / kClockRate;
    stats_.remoteLost = std::max<int32_t>(0, b.cumulativeLost);
    stats_.remoteLostOf = sent;
  }
  if (info.bye) {
    stats_.byeReceived = true;
    QTRACE(3, "RTP", "session " << sessionId_ << ": the peer said BYE");
  }
}

void RtpSession::SendReport(bool bye) {
  std::vector<uint8_t> packet;
  MediaAddress dest;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dest = remoteControl_;
    if (!dest.IsValid() && remoteData_.IsValid()) dest = MediaAddress{remoteData_.ip, static_cast<uint16_t>(remoteData_.port + 1)};
    if (latched_)
      dest = latchedControl_.IsValid() ? latchedControl_
                                        : MediaAddress{sourceIp_, static_cast<uint16_t>(sourcePort_ + 1)};
    if (!dest.IsValid()) return;
    RtcpSenderInfo sender;
    RtcpSenderInfo* senderPtr = nullptr;
    if (sentSinceReport_ || bye) {
      sender.ntp = NtpNow();
      sender.rtpTimestamp = lastTimestamp_;
      sender.packets = static_cast<uint32_t>(stats_.packetsSent);
      sender.octets = static_cast<uint32_t>(stats_.octetsSent);
      senderPtr = stats_.packetsSent > 0 ? &sender : nullptr;
    }
    sentSinceReport_ = false;
    RtcpReportBlock block;
    RtcpReportBlock* blockPtr = nullptr;
    if (seqStarted_) {
      uint64_t expected = static_cast<uint64_t>(cycles_) + maxSeq_ - baseSeq_ + 1;
      uint64_t expectedInterval = expected - expectedPrior_;
      uint64_t receivedInterval = stats_.packetsReceived - receivedPrior_;
      expectedPrior_ = expected;
      receivedPrior_ = stats_.packetsReceived;
      int64_t lostInterval = static_cast<int64_t>(expectedInterval) - static_cast<int64_t>(receivedInterval);
      block.ssrc = sourceSsrc_;
      block.fractionLost = expectedInterval == 0 || lostInterval <= 0
                               ? 0
                               : static_cast<uint8_t>(std::min<int64_t>(255, (lostInterval << 8) / static_cast<int64_t>(expectedInterval)));
      block.cumulativeLost = static_cast<int32_t>(stats_.packetsLost);
      block.highestSequence = cycles_ + maxSeq_;
      block.jitter = static_cast<uint32_t>(jitter_);
      block.lastSr = lastSrNtpMiddle_;
      if (lastSrNtpMiddle_ != 0)
        block.delaySinceLastSr = static_cast<uint32_t>((NowMs() - lastSrArrivalMs_) * 65536 / 1000);
      blockPtr = &block;
    }
    packet = BuildRtcpCompound(ssrc_, senderPtr, blockPtr, cname_, bye);
    ++stats_.reportsSent;
  }
  rtcp_->SendTo(packet.data(), packet.size(), dest.ip, dest.port);
}

}  // namespace h323
