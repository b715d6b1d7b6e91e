// H323TransportUDP: the RAS channel of a gatekeeper client — one UDP socket and the
// gatekeeper's address it talks to. The remote address can be changed and reconnected
// while the client runs (fail-over to an alternate gatekeeper).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "h323/transport/IpAddress.h"
#include "h323/transport/PortRange.h"
#include "h323/transport/TransportAddress.h"
#include "h323/transport/UdpSocket.h"

namespace h323 {

class H323TransportUDP {
 public:
  H323TransportUDP() = default;

  /// Opens the local socket on LOCAL_IP (0.0.0.0: every interface) with a port of PORTS.
  bool Open(const IpAddress& localIp, PortRange& ports);
  /// Sets the gatekeeper's address (text form, port 1719 when none is given); takes effect
  /// with Connect().
  bool SetRemoteAddress(const H323TransportAddress& address);
  /// The gatekeeper's address as set.
  H323TransportAddress GetRemoteAddress() const;
  /// Resolves the remote address and picks the local address used towards it; false when
  /// the address cannot be resolved.
  bool Connect();
  /// The resolved gatekeeper address and port.
  void GetRemoteIpAndPort(IpAddress& ip, uint16_t& port) const;
  /// Our RAS address as the gatekeeper sees it (the local address towards the gatekeeper).
  H323TransportAddress GetLocalAddress() const;
  IpAddress GetLocalIp() const;
  uint16_t GetLocalPort() const { return socket_.LocalPort(); }

  /// Sends one datagram to the gatekeeper.
  bool Write(const std::vector<uint8_t>& data);
  /// Sends one datagram to another address (replies to requests from elsewhere).
  bool WriteTo(const std::vector<uint8_t>& data, const IpAddress& ip, uint16_t port);
  /// Waits for one datagram (see UdpSocket::ReadFrom).
  UdpSocket::ReadResult Read(std::vector<uint8_t>& data, IpAddress& fromIp, uint16_t& fromPort, int timeoutMs) {
    return socket_.ReadFrom(data, fromIp, fromPort, timeoutMs);
  }
  /// True when a datagram from IP:PORT comes from the gatekeeper.
  bool IsFromRemote(const IpAddress& ip, uint16_t port) const;
  /// Ends blocked reads; the transport is unusable afterwards.
  void Close() { socket_.Close(); }

 private:
  mutable std::mutex mutex_;
  UdpSocket socket_;
  H323TransportAddress remote_;
  IpAddress remoteIp_;
  uint16_t remotePort_ = 0;
  IpAddress localIp_;
  IpAddress bindIp_;
};

}  // namespace h323
