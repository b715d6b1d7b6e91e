// h323pdu_rrq_roundtrips N: decodes and re-encodes the sample RRQ (with its crypto token) N
// times, for counting instructions per round trip under callgrind:
//   valgrind --tool=callgrind h323pdu_rrq_roundtrips 0      (start-up only)
//   valgrind --tool=callgrind h323pdu_rrq_roundtrips 10000
//   instructions per round trip = (Ir(10000) - Ir(0)) / 10000
#include <cstdio>
#include <cstdlib>

#include "Samples.h"
#include "h323/per/Codec.h"

int main(int argc, char** argv) {
  long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
  std::vector<uint8_t> data = h323::per::encode(h323pdu::sampleRegistrationRequest());
  std::vector<uint8_t> out;
  size_t total = 0;
  for (long i = 0; i < n; ++i) {
    h323::h225::RasMessage msg;
    if (!h323::per::decode(msg, data)) return 1;
    h323::per::encode(msg, out);
    total += out.size();
  }
  std::printf("%ld round trips, %zu octets\n", n, total);
  return 0;
}
