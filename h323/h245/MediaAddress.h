// MediaAddress: an IPv4 address and UDP port of a media (RTP) or media control (RTCP) channel,
// with its H.245 form.
#pragma once

#include <cstdint>
#include <string>

#include "h323/asn/h245.h"
#include "h323/transport/IpAddress.h"

namespace h323 {

struct MediaAddress {
  IpAddress ip;
  uint16_t port = 0;

  /// True when the address is usable as a destination (valid address and a port).
  bool IsValid() const { return ip.IsValid() && port != 0; }
  /// "a.b.c.d:port".
  std::string ToString() const { return ip.ToString() + ":" + std::to_string(port); }
  bool operator==(const MediaAddress&) const = default;
};

/// Fills an H.245 TransportAddress (unicast IPv4).
void SetH245Address(h245::TransportAddress& pdu, const MediaAddress& address);
/// Reads an H.245 TransportAddress; false unless it is a unicast IPv4 address.
bool GetH245Address(const h245::TransportAddress& pdu, MediaAddress& address);

}  // namespace h323
