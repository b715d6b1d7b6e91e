// Cost of the call taps per 20 ms frame (sending and receiving, with and without recording)
// and of converting a welcome message at start-up.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/Greeting.h"
#include "audio/SoundClip.h"
#include "telephony/CallRecorder.h"

namespace {

std::string ScratchDir() {
  char pattern[] = "/tmp/quorvel-bench-rec-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made ? made : "/tmp";
}

void BM_TapsPerFrame(benchmark::State& state) {
  const bool recording = state.range(0) != 0;
  const std::string dir = ScratchDir();
  audio::SoundClip ringBack(audio::SoundClip::kRingBackIndex);
  audio::SoundClip greeting(audio::kGreetingClipIndex);
  telephony::CallRecorder recorder(dir, ringBack, greeting, {});
  recorder.SetRecording(recording);
  recorder.SetMicGain(audio::MicGain{11, 3});
  recorder.ChooseRecordingFileName("bench", 0);
  std::vector<int16_t> send(160, 1000), receive(160, -1000);
  for (auto _ : state) {
    recorder.SendingTap(send.data(), send.size() * 2);
    recorder.ReceivingTap(receive.data(), receive.size() * 2, "T");
    benchmark::DoNotOptimize(send.data());
  }
  recorder.FinishRecording();
  (void)std::system(("rm -rf '" + dir + "'").c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TapsPerFrame)->Arg(0)->Arg(1);

void BM_GreetingConversion(benchmark::State& state) {
  // 30 s of 44100 Hz stereo (up 1, down 11): groups of 11 interleaved samples averaged.
  std::vector<audio::Sample> samples(30 * 44100 * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<audio::Sample>(i * 37);
  const audio::RateFactors factors = audio::GreetingRateFactors(2, 44100);
  for (auto _ : state) {
    std::vector<audio::Sample> out = audio::ConvertGreetingRate(samples, factors);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long>(samples.size() * 2));
}
BENCHMARK(BM_GreetingConversion)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
