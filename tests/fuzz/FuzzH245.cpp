// libFuzzer target: H.245 MultimediaSystemControlMessage.
#include "FuzzCommon.h"
#include "h323/asn/h245.h"
#include "h323/per/Printer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  h323::h245::MultimediaSystemControlMessage msg;
  if (h323fuzz::roundTrip(data, size, msg)) (void)h323::per::toText(msg);
  return 0;
}
