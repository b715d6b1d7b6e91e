#include "h323/transport/InterfaceTable.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace h323 {

bool GetInterfaceTable(std::vector<InterfaceEntry>& table) {
  table.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    InterfaceEntry e;
    e.name = i->ifa_name ? i->ifa_name : "";
    e.address = IpAddress::FromNetwork(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    e.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0 || e.address.IsLoopback();
    e.valid = (i->ifa_flags & IFF_UP) != 0 && e.address.IsValid();
    table.push_back(e);
  }
  freeifaddrs(list);
  return true;
}

}  // namespace h323
