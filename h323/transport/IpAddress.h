// IpAddress: an IPv4 address as four octets in network order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace h323 {

class IpAddress {
 public:
  IpAddress() = default;
  /// The address a.b.c.d.
  IpAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) : bytes_{a, b, c, d} {}
  /// The address from its four octets in network order (BYTES must hold 4 octets).
  static IpAddress FromBytes(std::string_view bytes);
  /// The wildcard address 0.0.0.0.
  static IpAddress Any() { return IpAddress(); }
  /// The loopback address 127.0.0.1.
  static IpAddress Loopback() { return IpAddress(127, 0, 0, 1); }
  /// Parses dotted text "a.b.c.d"; false on anything else.
  static bool Parse(std::string_view text, IpAddress& out);
  /// Resolves a dotted address or a host name (first IPv4 answer); false when it cannot.
  static bool Resolve(const std::string& host, IpAddress& out);

  /// Dotted text.
  std::string ToString() const;
  /// The four octets as a string (network order), as H.225.0 carries them.
  std::string ToBytes() const { return std::string(bytes_.begin(), bytes_.end()); }
  /// The address in network byte order, as the sockets API wants it.
  uint32_t ToNetwork() const;
  /// The address from a network-byte-order value.
  static IpAddress FromNetwork(uint32_t be);
  /// True for 0.0.0.0.
  bool IsAny() const { return bytes_ == std::array<uint8_t, 4>{}; }
  /// True for 127.0.0.0/8.
  bool IsLoopback() const { return bytes_[0] == 127; }
  /// True unless 0.0.0.0 or 255.255.255.255.
  bool IsValid() const { return !IsAny() && bytes_ != std::array<uint8_t, 4>{255, 255, 255, 255}; }
  const std::array<uint8_t, 4>& Bytes() const { return bytes_; }
  bool operator==(const IpAddress&) const = default;

 private:
  std::array<uint8_t, 4> bytes_{};
};

}  // namespace h323
