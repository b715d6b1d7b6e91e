// Encode and decode rates of the H.323 message layer for three typical messages.
#include <benchmark/benchmark.h>

#include "Samples.h"
#include "h323/per/Codec.h"

using namespace h323;

namespace {

template <class T>
void encodeLoop(benchmark::State& state, const T& value) {
  std::vector<uint8_t> out;
  for (auto _ : state) {
    per::encode(value, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes"] = static_cast<double>(out.size());
}

template <class T>
void decodeLoop(benchmark::State& state, const T& value) {
  std::vector<uint8_t> data = per::encode(value);
  for (auto _ : state) {
    T v;
    bool ok = per::decode(v, data);
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class T>
void roundTripLoop(benchmark::State& state, const T& value) {
  std::vector<uint8_t> data = per::encode(value);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    T v;
    per::decode(v, data);
    per::encode(v, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RrqEncode(benchmark::State& s) { encodeLoop(s, h323pdu::sampleRegistrationRequest()); }
void BM_RrqDecode(benchmark::State& s) { decodeLoop(s, h323pdu::sampleRegistrationRequest()); }
void BM_RrqRoundTrip(benchmark::State& s) { roundTripLoop(s, h323pdu::sampleRegistrationRequest()); }
void BM_SetupUuieEncode(benchmark::State& s) { encodeLoop(s, h323pdu::sampleSetupUuie()); }
void BM_SetupUuieDecode(benchmark::State& s) { decodeLoop(s, h323pdu::sampleSetupUuie()); }
void BM_TerminalCapabilitySetEncode(benchmark::State& s) { encodeLoop(s, h323pdu::sampleTerminalCapabilitySet()); }
void BM_TerminalCapabilitySetDecode(benchmark::State& s) { decodeLoop(s, h323pdu::sampleTerminalCapabilitySet()); }

}  // namespace

BENCHMARK(BM_RrqEncode);
BENCHMARK(BM_RrqDecode);
BENCHMARK(BM_RrqRoundTrip);
BENCHMARK(BM_SetupUuieEncode);
BENCHMARK(BM_SetupUuieDecode);
BENCHMARK(BM_TerminalCapabilitySetEncode);
BENCHMARK(BM_TerminalCapabilitySetDecode);

BENCHMARK_MAIN();
