// GSM 06.10 full rate: our encoder and decoder give libgsm's frames and samples bit for bit,
// over speech, tones, noise, clipping, silence, offsets and impulses, and over random frames,
// in the plain and the WAV49 packing, on the vector and the plain paths.
#include <gsm.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "h323/codecs/GsmCodec.h"
#include "h323/codecs/gsm/GsmDecoder.h"
#include "h323/codecs/gsm/GsmEncoder.h"
#include "tests/h323media/Signals.h"
#include "tests/h323media/Speech.h"

namespace {

namespace ours = h323::gsm;

constexpr int kRate = 8000;
constexpr size_t kSeconds = 3;
constexpr size_t kLength = kSeconds * kRate;

// A libgsm state, freed on leaving.
struct LibGsm {
  LibGsm() : state(gsm_create()) {}
  ~LibGsm() { gsm_destroy(state); }
  LibGsm(const LibGsm&) = delete;
  LibGsm& operator=(const LibGsm&) = delete;
  struct gsm_state* state;
};

std::vector<int16_t> WhiteNoise(double amplitude, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-amplitude, amplitude);
  std::vector<int16_t> v(kLength);
  for (auto& s : v) s = static_cast<int16_t>(std::lround(std::clamp(u(rng), -32768.0, 32767.0)));
  return v;
}

// A square wave of PERIOD samples between LOW and HIGH.
std::vector<int16_t> Square(int period, int16_t low, int16_t high) {
  std::vector<int16_t> v(kLength);
  for (size_t i = 0; i < v.size(); ++i) v[i] = (i % period) < static_cast<size_t>(period / 2) ? high : low;
  return v;
}

// Full-scale runs of random length: what a clipping input stage delivers.
std::vector<int16_t> ClippedRuns() {
  std::mt19937 rng(7);
  std::vector<int16_t> v;
  bool high = true;
  while (v.size() < kLength) {
    v.insert(v.end(), 1 + rng() % 200, high ? int16_t{32767} : int16_t{-32768});
    high = !high;
  }
  v.resize(kLength);
  return v;
}

// Loud speech-like tones clipped at full scale.
std::vector<int16_t> ClippedTones() {
  auto v = mediatest::SpeechLike(kLength, 300, 900, 0, kRate);
  for (auto& s : v) s = static_cast<int16_t>(std::clamp(s * 8, -32768, 32767));
  return v;
}

std::vector<int16_t> ImpulseTrain(int period, int16_t height) {
  std::vector<int16_t> v(kLength);
  for (size_t i = 0; i < v.size(); i += period) v[i] = height;
  return v;
}

std::vector<int16_t> Sweep() {
  std::vector<int16_t> v(kLength);
  double phase = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const double f = 50.0 + 3900.0 * static_cast<double>(i) / static_cast<double>(v.size());
    phase += 2 * M_PI * f / kRate;
    v[i] = static_cast<int16_t>(std::lround(20000 * std::sin(phase)));
  }
  return v;
}

std::vector<int16_t> Speech() {
  auto v = mediatest::SpokenSpeech("The quick brown fox jumps over the lazy dog. Call me back at five thirty.");
  if (v.empty()) return v;
  // Once as spoken and once at full scale, clipped.
  const size_t n = v.size();
  for (size_t i = 0; i < n; ++i) v.push_back(static_cast<int16_t>(std::clamp(v[i] * 6, -32768, 32767)));
  return v;
}

struct Input {
  std::string name;
  std::function<std::vector<int16_t>()> make;
};

const std::vector<Input>& Inputs() {
  static const std::vector<Input> inputs = {
      {"speech", Speech},
      {"tone 440 Hz", [] { return mediatest::Tone(kLength, 440, kRate, 8000); }},
      {"tone 1 kHz full scale", [] { return mediatest::Tone(kLength, 1000, kRate, 32767); }},
      {"tone 3.4 kHz", [] { return mediatest::Tone(kLength, 3400, kRate, 12000); }},
      {"sweep", Sweep},
      {"two tones", [] { return mediatest::SpeechLike(kLength, 440, 1170, 0, kRate); }},
      {"noise quiet", [] { return WhiteNoise(30, 1); }},
      {"noise medium", [] { return WhiteNoise(3000, 2); }},
      {"noise loud", [] { return WhiteNoise(40000, 3); }},
      {"square full scale", [] { return Square(40, -32768, 32767); }},
      {"square slow full scale", [] { return Square(400, -32768, 32767); }},
      {"clipped runs", ClippedRuns},
      {"clipped tones", ClippedTones},
      {"silence", [] { return std::vector<int16_t>(kLength); }},
      {"dc offset", [] { return std::vector<int16_t>(kLength, 1200); }},
      {"dc full scale negative", [] { return std::vector<int16_t>(kLength, -32768); }},
      {"dc full scale positive", [] { return std::vector<int16_t>(kLength, 32767); }},
      {"impulses", [] { return ImpulseTrain(57, 30000); }},
      {"impulses negative full scale", [] { return ImpulseTrain(160, -32768); }},
  };
  return inputs;
}

// Each input on the vector paths (where the CPU has them) and on the plain ones.
class GsmBitExact : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

// Ours and libgsm code every frame to the same bytes, and decode those to the same samples.
TEST_P(GsmBitExact, EncodesAndDecodesAsLibgsm) {
  const Input& input = Inputs()[std::get<0>(GetParam())];
  const bool vectorised = std::get<1>(GetParam());
  if (vectorised && !ours::VectorPathsAvailable()) GTEST_SKIP() << "no vector paths on this CPU";
  const std::vector<int16_t> signal = input.make();
  if (signal.empty()) GTEST_SKIP() << "espeak-ng gave no speech";
  LibGsm refEnc, refDec;
  ours::Encoder enc(vectorised);
  ours::Decoder dec(vectorised);
  size_t frames = 0;
  for (size_t pos = 0; pos + 160 <= signal.size(); pos += 160, ++frames) {
    gsm_signal in[160];
    std::copy(signal.begin() + pos, signal.begin() + pos + 160, in);
    gsm_frame expected;
    gsm_encode(refEnc.state, in, expected);
    uint8_t got[33];
    enc.Encode(signal.data() + pos, got);
    ASSERT_EQ(0, std::memcmp(expected, got, 33)) << input.name << ": frame " << frames << " differs";
    gsm_signal refOut[160];
    ASSERT_EQ(0, gsm_decode(refDec.state, expected, refOut));
    int16_t out[160];
    ASSERT_TRUE(dec.Decode(got, out));
    for (int i = 0; i < 160; ++i) ASSERT_EQ(refOut[i], out[i]) << input.name << ": frame " << frames << " sample " << i;
  }
  EXPECT_GE(frames, kLength / 160);
}

INSTANTIATE_TEST_SUITE_P(Inputs, GsmBitExact,
                         ::testing::Combine(::testing::Range<size_t>(0, Inputs().size()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
                           std::string n = Inputs()[std::get<0>(info.param)].name +
                                           (std::get<1>(info.param) ? " vector" : " plain");
                           for (auto& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Arbitrary frames with the signature: every field value, including lags outside 40..120 and
// the extreme amplitudes, decodes to libgsm's samples with the state carried across.
class GsmRandomFrames : public ::testing::TestWithParam<bool> {};

TEST_P(GsmRandomFrames, DecodeAsLibgsm) {
  const bool vectorised = GetParam();
  if (vectorised && !ours::VectorPathsAvailable()) GTEST_SKIP() << "no vector paths on this CPU";
  std::mt19937 rng(20260601);
  LibGsm ref;
  ours::Decoder dec(vectorised);
  for (int f = 0; f < 20000; ++f) {
    gsm_frame frame;
    for (auto& b : frame) b = static_cast<uint8_t>(rng());
    frame[0] = static_cast<uint8_t>(0xD0 | (frame[0] & 0x0F));
    gsm_signal expected[160];
    ASSERT_EQ(0, gsm_decode(ref.state, frame, expected));
    int16_t got[160];
    ASSERT_TRUE(dec.Decode(frame, got));
    for (int i = 0; i < 160; ++i) ASSERT_EQ(expected[i], got[i]) << "frame " << f << " sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, GsmRandomFrames, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "vector" : "plain"; });

// A frame without the 0xD signature is refused and leaves the decoder as it was.
TEST(GsmDecoder, RefusesFrameWithoutSignature) {
  ours::Encoder enc;
  ours::Decoder dec, fresh;
  const auto tone = mediatest::Tone(320, 700, kRate);
  uint8_t first[33], second[33];
  enc.Encode(tone.data(), first);
  enc.Encode(tone.data() + 160, second);
  int16_t out[160], ref[160];
  ASSERT_TRUE(dec.Decode(first, out));
  ASSERT_TRUE(fresh.Decode(first, ref));
  for (uint8_t nibble : {0x0, 0x5, 0xC, 0xE, 0xF}) {
    uint8_t bad[33];
    std::memcpy(bad, second, 33);
    bad[0] = static_cast<uint8_t>((nibble << 4) | (bad[0] & 0x0F));
    int16_t untouched[160];
    std::fill(std::begin(untouched), std::end(untouched), int16_t{1234});
    EXPECT_FALSE(dec.Decode(bad, untouched)) << int(nibble);
    EXPECT_EQ(1234, untouched[0]);
  }
  // The refused frames changed nothing: both decoders give the same next frame.
  ASSERT_TRUE(dec.Decode(second, out));
  ASSERT_TRUE(fresh.Decode(second, ref));
  EXPECT_TRUE(std::equal(out, out + 160, ref));
}

// libgsm in its WAV49 form: two frames of 160 samples in 65 bytes.
struct LibGsmWav49 : LibGsm {
  LibGsmWav49() {
    int on = 1;
    gsm_option(state, GSM_OPT_WAV49, &on);
  }
  void Encode(const int16_t* in, uint8_t* out) {
    gsm_signal a[160], b[160];
    std::copy(in, in + 160, a);
    std::copy(in + 160, in + 320, b);
    gsm_encode(state, a, out);
    gsm_encode(state, b, out + 32);
  }
  void Decode(const uint8_t* in, int16_t* out) {
    uint8_t copy[65];
    std::memcpy(copy, in, 65);
    ASSERT_EQ(0, gsm_decode(state, copy, out));
    ASSERT_EQ(0, gsm_decode(state, copy + 33, out + 160));
  }
};

// Decodes a WAV49 frame pair (65 bytes) with our decoder into 320 samples.
void DecodeWav49Pair(ours::Decoder& dec, const uint8_t* frame, int16_t* out) {
  ours::FrameParams a, b;
  ours::UnpackWav49(frame, a, b);
  dec.DecodeParams(a, out);
  dec.DecodeParams(b, out + 160);
}

// Our frames packed in the WAV49 form are libgsm's bytes, and decode to its samples, over the
// whole input table.
TEST(GsmWav49, EncodesAndDecodesAsLibgsm) {
  for (const Input& input : Inputs()) {
    const std::vector<int16_t> signal = input.make();
    LibGsmWav49 refEnc, refDec;
    ours::Encoder enc;
    ours::Decoder dec;
    for (size_t pos = 0; pos + 320 <= signal.size(); pos += 320) {
      uint8_t expected[65], got[65];
      refEnc.Encode(signal.data() + pos, expected);
      const ours::FrameParams first = enc.EncodeParams(signal.data() + pos);
      const ours::FrameParams second = enc.EncodeParams(signal.data() + pos + 160);
      ours::PackWav49(first, second, got);
      ASSERT_EQ(0, std::memcmp(expected, got, 65)) << input.name << ": frame pair at " << pos;
      int16_t refOut[320], out[320];
      refDec.Decode(expected, refOut);
      DecodeWav49Pair(dec, got, out);
      ASSERT_TRUE(std::equal(refOut, refOut + 320, out)) << input.name << ": frame pair at " << pos;
    }
  }
}

// Random 65-byte frames decode to libgsm's samples.
TEST(GsmWav49, RandomFramesDecodeAsLibgsm) {
  std::mt19937 rng(65);
  LibGsmWav49 ref;
  ours::Decoder dec;
  for (int f = 0; f < 5000; ++f) {
    uint8_t frame[65];
    for (auto& b : frame) b = static_cast<uint8_t>(rng());
    int16_t expected[320], got[320];
    ref.Decode(frame, expected);
    DecodeWav49Pair(dec, frame, got);
    ASSERT_TRUE(std::equal(expected, expected + 320, got)) << "frame " << f;
  }
}

// The stack's GSM codec in both framings gives libgsm's bytes and samples block after block.
TEST(GsmCodec, BothFramingsMatchLibgsm) {
  const auto signal = mediatest::SpeechLike(kLength, 440, 1170, 0, kRate);
  for (const auto framing : {h323::GsmCodec::Framing::Standard, h323::GsmCodec::Framing::Wav49}) {
    const bool wav49 = framing == h323::GsmCodec::Framing::Wav49;
    h323::GsmCodec enc(h323::Codec::Direction::Encoder, framing), dec(h323::Codec::Direction::Decoder, framing);
    LibGsmWav49 wavEnc, wavDec;
    LibGsm plainEnc, plainDec;
    const unsigned spf = enc.SamplesPerFrame(), bytes = enc.BytesPerFrame();
    for (size_t pos = 0; pos + spf <= signal.size(); pos += spf) {
      std::vector<int16_t> block(signal.begin() + pos, signal.begin() + pos + spf), out(spf), refOut(spf);
      std::vector<uint8_t> got(bytes), expected(bytes);
      ASSERT_TRUE(enc.Encode(block.data(), 1, got.data()));
      if (wav49) {
        wavEnc.Encode(signal.data() + pos, expected.data());
        wavDec.Decode(expected.data(), refOut.data());
      } else {
        std::vector<gsm_signal> in(block.begin(), block.end());
        gsm_encode(plainEnc.state, in.data(), expected.data());
        ASSERT_EQ(0, gsm_decode(plainDec.state, expected.data(), refOut.data()));
      }
      ASSERT_EQ(expected, got) << (wav49 ? "WAV49" : "plain") << " at " << pos;
      ASSERT_TRUE(dec.Decode(got.data(), 1, out.data()));
      ASSERT_EQ(refOut, out) << (wav49 ? "WAV49" : "plain") << " at " << pos;
    }
  }
}

}  // namespace
