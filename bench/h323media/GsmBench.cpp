// GSM 06.10 full rate: our coder against libgsm, encoder and decoder apart, per 20 ms frame
// of speech-like audio (argument 0: ours, 1: libgsm).
#include <benchmark/benchmark.h>
#include <gsm.h>

#include <vector>

#include "h323/codecs/gsm/GsmDecoder.h"
#include "h323/codecs/gsm/GsmEncoder.h"
#include "tests/h323media/Signals.h"

namespace {

template <bool kEncode>
void GsmOneSide(benchmark::State& state) {
  const bool ours = state.range(0) == 0;
  h323::gsm::Encoder enc;
  h323::gsm::Decoder dec;
  struct gsm_state* ref = gsm_create();
  auto signal = mediatest::SpeechLike(8000);
  const int count = static_cast<int>(signal.size()) / 160;
  // The frames of one second, encoded beforehand for the decoder.
  std::vector<uint8_t> frames(static_cast<size_t>(count) * 33);
  for (int f = 0; f < count; ++f) enc.Encode(signal.data() + f * 160, frames.data() + f * 33);
  int16_t out[160];
  uint8_t frame[33];
  int f = 0;
  for (auto _ : state) {
    if (kEncode) {
      if (ours)
        enc.Encode(signal.data() + f * 160, frame);
      else
        gsm_encode(ref, signal.data() + f * 160, frame);
    } else if (ours) {
      dec.Decode(frames.data() + f * 33, out);
    } else {
      gsm_decode(ref, frames.data() + f * 33, out);
    }
    f = (f + 1) % count;
    benchmark::DoNotOptimize(frame);
    benchmark::DoNotOptimize(out);
  }
  gsm_destroy(ref);
  state.SetLabel(ours ? "ours" : "libgsm");
}
void BM_GsmEncodeFrame(benchmark::State& state) { GsmOneSide<true>(state); }
void BM_GsmDecodeFrame(benchmark::State& state) { GsmOneSide<false>(state); }
BENCHMARK(BM_GsmEncodeFrame)->Arg(0)->Arg(1);
BENCHMARK(BM_GsmDecodeFrame)->Arg(0)->Arg(1);

}  // namespace
BENCHMARK_MAIN();
