#include "h323/transport/TransportAddress.h"

namespace h323 {

uint16_t DefaultPortFor(std::string_view proto) { return proto == "udp" ? 1719 : 1720; }

namespace {

// Text without the protocol prefix and the shared marker.
std::string_view Body(std::string_view t) {
  if (!t.empty() && t.back() == '+') t.remove_suffix(1);
  size_t dollar = t.find('$');
  if (dollar != std::string_view::npos) t.remove_prefix(dollar + 1);
  return t;
}

}  // namespace

H323TransportAddress::H323TransportAddress(std::string text) : text_(std::move(text)) {
  while (!text_.empty() && (text_.back() == ' ' || text_.back() == '\t')) text_.pop_back();
  if (!text_.empty() && text_.find('$') == std::string::npos) text_ = "ip$" + text_;
}

H323TransportAddress::H323TransportAddress(const IpAddress& ip, uint16_t port)
    : text_("ip$" + ip.ToString() + ":" + std::to_string(port)) {}

H323TransportAddress::H323TransportAddress(const h225::TransportAddress& pdu) {
  IpAddress ip;
  uint16_t port = 0;
  if (GetTransportAddressPDU(pdu, ip, port)) *this = H323TransportAddress(ip, port);
}

std::string H323TransportAddress::GetHost() const {
  std::string_view b = Body(text_);
  size_t colon = b.rfind(':');
  if (colon != std::string_view::npos) b = b.substr(0, colon);
  return std::string(b);
}

bool H323TransportAddress::GetIpAndPort(IpAddress& ip, uint16_t& port, std::string_view proto) const {
  std::string_view b = Body(text_);
  uint16_t p = DefaultPortFor(proto);
  size_t colon = b.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view ps = b.substr(colon + 1);
    if (ps.empty() || ps.size() > 5) return false;
    unsigned v = 0;
    for (char c : ps) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 65535) return false;
    p = static_cast<uint16_t>(v);
    b = b.substr(0, colon);
  }
  IpAddress a;
  if (!IpAddress::Resolve(std::string(b), a)) return false;
  ip = a;
  port = p;
  return true;
}

bool H323TransportAddress::SetPDU(h225::TransportAddress& pdu, std::string_view proto) const {
  IpAddress ip;
  uint16_t port = 0;
  if (!GetIpAndPort(ip, port, proto)) return false;
  SetTransportAddressPDU(pdu, ip, port);
  return true;
}

void SetTransportAddressPDU(h225::TransportAddress& pdu, const IpAddress& ip, uint16_t port) {
  auto& a = pdu.set_ipAddress();
  a.ip = ip.ToBytes();
  a.port = port;
}

bool GetTransportAddressPDU(const h225::TransportAddress& pdu, IpAddress& ip, uint16_t& port) {
  const auto* a = pdu.if_ipAddress();
  if (a == nullptr || a->ip.size() != 4 || a->port < 0 || a->port > 65535) return false;
  ip = IpAddress::FromBytes(a->ip);
  port = static_cast<uint16_t>(a->port);
  return true;
}

}  // namespace h323
