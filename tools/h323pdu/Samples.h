// Samples: realistic examples of every message the stack sends, for the PDU tool, the
// conformance and round-trip tests, the fuzzers' seed corpus and the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "h323/asn/h225.h"
#include "h323/asn/h245.h"

namespace h323pdu {

enum class SampleKind { Ras, Q931, H245 };

struct Sample {
  std::string name;  ///< file name without ".bin", e.g. "ras-registrationRequest"
  SampleKind kind;
  std::vector<uint8_t> bytes;  ///< RAS: raw PER; Q.931: whole message; H.245: one message
};

/// Every sample (RAS, Q.931 with UUIE, H.245).
std::vector<Sample> allSamples();

/// A registration request with a password-hash crypto token.
h323::h225::RasMessage sampleRegistrationRequest();
/// A Setup UUIE with two fast-start channels (GSM transmit and receive).
h323::h225::H323_UserInformation sampleSetupUuie();
/// A TerminalCapabilitySet with GSM, MS-GSM and user input capabilities.
h323::h245::MultimediaSystemControlMessage sampleTerminalCapabilitySet();

}  // namespace h323pdu
