// libFuzzer target: H323-UserInformation, with its tunnelled H.245 and fast-start channels.
#include "FuzzCommon.h"
#include "h323/asn/h225.h"
#include "h323/asn/h245.h"
#include "h323/per/Printer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  h323::h225::H323_UserInformation ui;
  if (!h323fuzz::roundTrip(data, size, ui)) return 0;
  (void)h323::per::toText(ui);
  const auto& pdu = ui.h323_uu_pdu;
  if (pdu.h245Control) {
    for (const std::string& s : *pdu.h245Control) {
      h323::h245::MultimediaSystemControlMessage m;
      h323fuzz::roundTrip(reinterpret_cast<const uint8_t*>(s.data()), s.size(), m);
    }
  }
  if (const auto* setup = pdu.h323_message_body.if_setup(); setup && setup->fastStart) {
    for (const std::string& s : *setup->fastStart) {
      h323::h245::OpenLogicalChannel olc;
      h323fuzz::roundTrip(reinterpret_cast<const uint8_t*>(s.data()), s.size(), olc);
    }
  }
  return 0;
}
