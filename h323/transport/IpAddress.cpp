#include "h323/transport/IpAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

namespace h323 {

IpAddress IpAddress::FromBytes(std::string_view b) {
  if (b.size() < 4) return IpAddress();
  return IpAddress(static_cast<uint8_t>(b[0]), static_cast<uint8_t>(b[1]), static_cast<uint8_t>(b[2]),
                   static_cast<uint8_t>(b[3]));
}

bool IpAddress::Parse(std::string_view text, IpAddress& out) {
  std::array<uint8_t, 4> b{};
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
    unsigned v = 0;
    size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      v = v * 10 + static_cast<unsigned>(text[pos] - '0');
      if (++digits > 3 || v > 255) return false;
      ++pos;
    }
    b[i] = static_cast<uint8_t>(v);
    if (i < 3) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
  }
  if (pos != text.size()) return false;
  out.bytes_ = b;
  return true;
}

bool IpAddress::Resolve(const std::string& host, IpAddress& out) {
  if (Parse(host, out)) return true;
  if (host.empty() || host == "*") {
    out = Any();
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return false;
  const auto* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
  out = FromNetwork(sin->sin_addr.s_addr);
  freeaddrinfo(res);
  return true;
}

std::string IpAddress::ToString() const {
  return std::to_string(bytes_[0]) + "." + std::to_string(bytes_[1]) + "." + std::to_string(bytes_[2]) + "." +
         std::to_string(bytes_[3]);
}

uint32_t IpAddress::ToNetwork() const {
  uint32_t v;
  std::memcpy(&v, bytes_.data(), 4);
  return v;
}

IpAddress IpAddress::FromNetwork(uint32_t be) {
  IpAddress a;
  std::memcpy(a.bytes_.data(), &be, 4);
  return a;
}

}  // namespace h323
