// libFuzzer target: RAS messages.
#include "FuzzCommon.h"
#include "h323/asn/h225.h"
#include "h323/per/Printer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  h323::h225::RasMessage msg;
  if (h323fuzz::roundTrip(data, size, msg)) (void)h323::per::toText(msg);
  return 0;
}
