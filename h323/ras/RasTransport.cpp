#include "h323/ras/RasTransport.h"

namespace h323 {

bool H323TransportUDP::Open(const IpAddress& localIp, PortRange& ports) {
  bindIp_ = localIp;
  localIp_ = localIp;
  return socket_.Open(localIp, ports);
}

bool H323TransportUDP::SetRemoteAddress(const H323TransportAddress& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  remote_ = address;
  return !address.IsEmpty();
}

H323TransportAddress H323TransportUDP::GetRemoteAddress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return remote_;
}

bool H323TransportUDP::Connect() {
  std::lock_guard<std::mutex> lock(mutex_);
  IpAddress ip;
  uint16_t port = 0;
  if (remote_.IsEmpty() || !remote_.GetIpAndPort(ip, port, "udp") || ip.IsAny() || port == 0) return false;
  remoteIp_ = ip;
  remotePort_ = port;
  localIp_ = bindIp_.IsAny() ? LocalAddressTowards(ip) : bindIp_;
  return true;
}

void H323TransportUDP::GetRemoteIpAndPort(IpAddress& ip, uint16_t& port) const {
  std::lock_guard<std::mutex> lock(mutex_);
  ip = remoteIp_;
  port = remotePort_;
}

H323TransportAddress H323TransportUDP::GetLocalAddress() const {
  return H323TransportAddress(GetLocalIp(), socket_.LocalPort());
}

IpAddress H323TransportUDP::GetLocalIp() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return localIp_;
}

bool H323TransportUDP::Write(const std::vector<uint8_t>& data) {
  IpAddress ip;
  uint16_t port;
  GetRemoteIpAndPort(ip, port);
  if (port == 0) return false;
  return socket_.SendTo(data.data(), data.size(), ip, port);
}

bool H323TransportUDP::WriteTo(const std::vector<uint8_t>& data, const IpAddress& ip, uint16_t port) {
  return socket_.SendTo(data.data(), data.size(), ip, port);
}

bool H323TransportUDP::IsFromRemote(const IpAddress& ip, uint16_t port) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ip == remoteIp_ && port == remotePort_;
}

}  // namespace h323
