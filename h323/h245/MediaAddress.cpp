#include "h323/h245/MediaAddress.h"

namespace h323 {

void SetH245Address(h245::TransportAddress& pdu, const MediaAddress& address) {
  auto& ip = pdu.set_unicastAddress().set_iPAddress();
  ip.network = address.ip.ToBytes();
  ip.tsapIdentifier = address.port;
}

bool GetH245Address(const h245::TransportAddress& pdu, MediaAddress& address) {
  auto* unicast = pdu.if_unicastAddress();
  if (unicast == nullptr) return false;
  auto* ip = unicast->if_iPAddress();
  if (ip == nullptr || ip->network.size() != 4 || ip->tsapIdentifier < 0 || ip->tsapIdentifier > 65535) return false;
  address.ip = IpAddress::FromBytes(ip->network);
  address.port = static_cast<uint16_t>(ip->tsapIdentifier);
  return true;
}

}  // namespace h323
