// Cost of the per-frame signal primitives on one 20 ms frame (160 samples at 8 kHz).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "audio/Samples.h"

namespace {

constexpr int kFrame = 160;

audio::Sample* SpeechLikeFrame() {
  audio::Sample* v = audio::AllocSamples(kFrame);
  double phase = 0;
  audio::GenerateTone(v, kFrame, 12000, 0.05, phase);
  return v;
}

void BM_MultiplyScaled(benchmark::State& state) {
  audio::Sample* v = SpeechLikeFrame();
  const int shift = static_cast<int>(state.range(0));
  for (auto _ : state) {
    audio::MultiplyScaled(11, v, kFrame, shift);
    benchmark::DoNotOptimize(v);
    benchmark::ClobberMemory();
  }
  audio::FreeSamples(v);
}
// Shift 3 (gain 11/8, rounding path) and -1 (gain 2, saturating path).
BENCHMARK(BM_MultiplyScaled)->Arg(3)->Arg(-1);

void BM_StdDev(benchmark::State& state) {
  audio::Sample* v = SpeechLikeFrame();
  std::int32_t result = 0;
  for (auto _ : state) {
    audio::StdDev(v, kFrame, result, 0);
    benchmark::DoNotOptimize(result);
  }
  audio::FreeSamples(v);
}
BENCHMARK(BM_StdDev);

void BM_AddScaled(benchmark::State& state) {
  audio::Sample* a = SpeechLikeFrame();
  audio::Sample* b = SpeechLikeFrame();
  for (auto _ : state) {
    audio::AddScaled(a, b, kFrame, 1);
    benchmark::DoNotOptimize(b);
    benchmark::ClobberMemory();
  }
  audio::FreeSamples(a);
  audio::FreeSamples(b);
}
BENCHMARK(BM_AddScaled);

}  // namespace

BENCHMARK_MAIN();
