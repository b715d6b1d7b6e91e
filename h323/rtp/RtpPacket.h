// RtpPacket: the RTP fixed header (RFC 3550) read from and written to datagrams.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h323 {

struct RtpHeader {
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  /// Where the payload starts in the datagram and how long it is (after CSRCs, extension
  /// and padding are taken off).
  size_t payloadOffset = 0;
  size_t payloadSize = 0;
};

/// Size of the fixed header written by BuildRtp.
inline constexpr size_t kRtpHeaderSize = 12;

/// Reads the header of DATA; false for anything that is not a well-formed RTP version 2 packet.
bool ParseRtp(const uint8_t* data, size_t size, RtpHeader& header);
/// Writes the 12-byte header of HEADER into OUT (at least 12 bytes).
void BuildRtpHeader(const RtpHeader& header, uint8_t* out);

}  // namespace h323
