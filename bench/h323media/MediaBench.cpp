// Media benchmarks: codec cost per 20 ms frame, and the CPU that one two-way GSM stream pair
// (both ends, sound threads, RTP and RTCP) takes on 127.0.0.1 in real time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "h323/codecs/G711Codec.h"
#include "h323/codecs/GsmCapability.h"
#include "h323/codecs/GsmCodec.h"
#include "h323/media/AudioReceiver.h"
#include "h323/media/AudioTransmitter.h"
#include "tests/h323media/Signals.h"
#include "tests/h323media/TestSupport.h"

using namespace h323;

namespace {

template <class MakeCodec>
void CodecRoundTrip(benchmark::State& state, MakeCodec make) {
  auto enc = make(Codec::Direction::Encoder);
  auto dec = make(Codec::Direction::Decoder);
  const unsigned spb = enc->SamplesPerBlock(), frames = enc->FramesPerBlock();
  auto signal = mediatest::SpeechLike(8000);
  std::vector<int16_t> block(spb), out(spb);
  std::vector<uint8_t> bytes(frames * enc->BytesPerFrame());
  size_t pos = 0;
  for (auto _ : state) {
    if (pos + spb > signal.size()) pos = 0;
    std::copy(signal.begin() + pos, signal.begin() + pos + spb, block.begin());
    pos += spb;
    enc->Encode(block.data(), frames, bytes.data());
    dec->Decode(bytes.data(), frames, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // Report per 20 ms of audio.
  state.counters["per20ms_us"] = benchmark::Counter(static_cast<double>(state.iterations()) * spb / 160.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
}

void BM_GsmEncodeDecode(benchmark::State& state) {
  CodecRoundTrip(state, [](Codec::Direction d) { return std::make_unique<GsmCodec>(d, GsmCodec::Framing::Standard); });
}
BENCHMARK(BM_GsmEncodeDecode);

void BM_MsGsmEncodeDecode(benchmark::State& state) {
  CodecRoundTrip(state, [](Codec::Direction d) { return std::make_unique<GsmCodec>(d, GsmCodec::Framing::Wav49); });
}
BENCHMARK(BM_MsGsmEncodeDecode);

void BM_G711EncodeDecode(benchmark::State& state) {
  CodecRoundTrip(state, [](Codec::Direction d) { return std::make_unique<G711Codec>(d, G711Codec::Law::ALaw); });
}
BENCHMARK(BM_G711EncodeDecode);

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct End {
  mediatest::FakeBackend backend;
  SoundChannelSettings settings{&backend};
  RtpSession rtp;
  std::unique_ptr<AudioTransmitter> tx;
  std::unique_ptr<AudioReceiver> rx;
};

// One two-way GSM call's media for state.range(0) seconds; the counter is the CPU of both
// ends together in percent of one core.
void BM_TwoWayGsmCallCpu(benchmark::State& state) {
  for (auto _ : state) {
    PortRange range(47000, 47099);
    End a, b;
    a.backend.capture->samples = mediatest::SpeechLike(16000, 440, 1170);
    b.backend.capture->samples = mediatest::SpeechLike(16000, 697, 1633);
    a.rtp.Open(IpAddress::Loopback(), range);
    b.rtp.Open(IpAddress::Loopback(), range);
    a.rtp.SetRemoteDataAddress(b.rtp.GetLocalDataAddress());
    a.rtp.SetRemoteControlAddress(b.rtp.GetLocalControlAddress());
    b.rtp.SetRemoteDataAddress(a.rtp.GetLocalDataAddress());
    b.rtp.SetRemoteControlAddress(a.rtp.GetLocalControlAddress());
    GsmCapability gsm;
    for (End* e : {&a, &b}) {
      SoundChannelOpener opener = [e](bool enc, unsigned size, Codec&) { return OpenSoundChannel(e->settings, enc, size); };
      e->tx = std::make_unique<AudioTransmitter>(e->rtp, gsm, 3);
      e->rx = std::make_unique<AudioReceiver>(e->rtp, gsm, 3);
      e->rx->Start(opener);
      e->rtp.Start();
      e->tx->Start(opener);
    }
    // Setting up (device lists, sockets) is not part of the running call.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double cpu0 = CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = CpuSeconds() - cpu0;
    for (End* e : {&a, &b}) {
      e->tx->Stop();
      e->rx->Stop();
      e->rtp.Close();
    }
    state.counters["cpu_percent_both_ends"] = 100.0 * cpu / wall;
    state.counters["blocks_played"] = static_cast<double>(b.rx->BlocksPlayed());
  }
}
BENCHMARK(BM_TwoWayGsmCallCpu)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
