// RtcpPacket: building and reading the RTCP packets of an audio session (RFC 3550): sender
// and receiver reports with one report block, SDES with the CNAME, and BYE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace h323 {

/// What we tell about the stream we receive.
struct RtcpReportBlock {
  uint32_t ssrc = 0;             ///< the source reported on
  uint8_t fractionLost = 0;      ///< lost since the last report, in 1/256
  int32_t cumulativeLost = 0;    ///< 24-bit signed
  uint32_t highestSequence = 0;  ///< extended highest sequence number received
  uint32_t jitter = 0;           ///< interarrival jitter in timestamp units
  uint32_t lastSr = 0;           ///< middle 32 bits of the NTP time of the last SR received
  uint32_t delaySinceLastSr = 0; ///< in 1/65536 s
};

/// What we tell about the stream we send (sender report).
struct RtcpSenderInfo {
  uint64_t ntp = 0;          ///< NTP time: seconds in the upper 32 bits, fraction in the lower
  uint32_t rtpTimestamp = 0;
  uint32_t packets = 0;
  uint32_t octets = 0;
};

/// A compound packet: SR (when SENDER is given) or RR, with the report block when BLOCK is
/// given, then SDES with CNAME. BYE is appended when BYE is set.
std::vector<uint8_t> BuildRtcpCompound(uint32_t ssrc, const RtcpSenderInfo* sender, const RtcpReportBlock* block,
                                       const std::string& cname, bool bye);

/// What a received compound packet said.
struct RtcpInfo {
  bool valid = false;
  bool haveSenderInfo = false;
  uint32_t senderSsrc = 0;
  RtcpSenderInfo sender;
  std::vector<RtcpReportBlock> blocks;
  bool bye = false;
};

/// Reads a compound packet; INFO.valid is false when it is malformed.
RtcpInfo ParseRtcpCompound(const uint8_t* data, size_t size);

}  // namespace h323
