// StoreTexts: the catalogue texts (UTF-8) that the store's upgrade and default groups write.
// The caller fills them from its message catalogue; the store itself knows no catalogue.
#pragma once

#include <string>

namespace store {

struct StoreTexts {
  std::string friends;      // first default group; the group of upgraded contacts
  std::string business;     // second default group
  std::string blackList;    // third default group: blocked callers
  std::string homePhone;    // note on phone 1 of upgraded contacts
  std::string workPhone;    // note on phone 2 of upgraded contacts
  std::string mobilePhone;  // note on phone 3 of upgraded contacts
};

}  // namespace store
