// libFuzzer target: whole Q.931 messages and the UUIE they carry.
#include <cstdlib>

#include "FuzzCommon.h"
#include "h323/asn/h225.h"
#include "h323/q931/Q931Message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  h323::q931::Message msg;
  if (!msg.decode(data, size)) return 0;
  // Elements are kept as received, so the message encodes to the same octets.
  std::vector<uint8_t> again = msg.encode();
  if (again != std::vector<uint8_t>(data, data + size)) std::abort();
  (void)msg.cause();
  (void)msg.callState();
  (void)msg.display();
  (void)msg.partyNumber(h323::q931::ie::CallingPartyNumber);
  (void)msg.partyNumber(h323::q931::ie::CalledPartyNumber);
  if (auto uu = msg.userUser()) {
    h323::h225::H323_UserInformation ui;
    h323fuzz::roundTrip(uu->data(), uu->size(), ui);
  }
  return 0;
}
