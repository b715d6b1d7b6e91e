// InterfaceTable: the machine's IPv4 network interfaces.
#pragma once

#include <string>
#include <vector>

#include "h323/transport/IpAddress.h"

namespace h323 {

struct InterfaceEntry {
  std::string name;    ///< system name, e.g. "eth0"
  IpAddress address;   ///< its IPv4 address
  bool valid = false;  ///< the interface is up and the address usable
  bool loopback = false;
};

/// The IPv4 interfaces of this machine, in the system's order; false when they cannot be read.
bool GetInterfaceTable(std::vector<InterfaceEntry>& table);

}  // namespace h323
