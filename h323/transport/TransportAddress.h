// H323TransportAddress: a transport address in its text form, "ip$HOST:PORT".
//
// Accepted input forms: "ip$1.2.3.4:1720", "tcp$host:1720", "udp$host", "1.2.3.4:1719", "host",
// "*" or "" (any interface). A trailing "+" marks a listener address that may be shared with
// other programs; it is kept in the text and reported by IsShared().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "h323/asn/h225.h"
#include "h323/transport/IpAddress.h"

namespace h323 {

/// Default ports by protocol word: "udp" (RAS) 1719, anything else (call signalling) 1720.
uint16_t DefaultPortFor(std::string_view proto);

class H323TransportAddress {
 public:
  H323TransportAddress() = default;
  /// The address from text (see the header comment).
  H323TransportAddress(std::string text);  // NOLINT: text converts naturally
  H323TransportAddress(const char* text) : H323TransportAddress(std::string(text ? text : "")) {}  // NOLINT
  /// "ip$A.B.C.D:PORT".
  H323TransportAddress(const IpAddress& ip, uint16_t port);
  /// The address of an H.225.0 TransportAddress (only ipAddress is understood; others give empty).
  explicit H323TransportAddress(const h225::TransportAddress& pdu);

  /// Splits the address into IP and port, resolving a host name. The port is the one in the
  /// text, or the default of PROTO ("tcp" or "udp"). False when the host cannot be resolved or
  /// the port is malformed.
  bool GetIpAndPort(IpAddress& ip, uint16_t& port, std::string_view proto = "tcp") const;
  /// Fills an H.225.0 TransportAddress (ipAddress); false when the address cannot be resolved.
  bool SetPDU(h225::TransportAddress& pdu, std::string_view proto = "tcp") const;
  /// The host part (without "ip$", port and "+").
  std::string GetHost() const;
  /// True when the text is empty.
  bool IsEmpty() const { return text_.empty(); }
  /// True when the text ends with "+" (a listener shared with other programs).
  bool IsShared() const { return !text_.empty() && text_.back() == '+'; }
  /// The text form.
  const std::string& AsString() const { return text_; }
  bool operator==(const H323TransportAddress& o) const { return text_ == o.text_; }

 private:
  std::string text_;
};

/// Fills an H.225.0 TransportAddress with IP and port.
void SetTransportAddressPDU(h225::TransportAddress& pdu, const IpAddress& ip, uint16_t port);
/// Reads IP and port from an H.225.0 TransportAddress; false unless it is an IPv4 address.
bool GetTransportAddressPDU(const h225::TransportAddress& pdu, IpAddress& ip, uint16_t& port);

}  // namespace h323
