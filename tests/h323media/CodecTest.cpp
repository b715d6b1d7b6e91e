// Codecs: round trips of generated signals, frame sizes, the filter hook.
#include <gtest/gtest.h>

#include "h323/codecs/G711.h"
#include "h323/codecs/G711Codec.h"
#include "h323/codecs/GsmCodec.h"
#include "tests/h323media/Signals.h"

using namespace h323;

namespace {

// Encodes and decodes SIGNAL block by block with a fresh codec pair.
std::vector<int16_t> RoundTrip(Codec& enc, Codec& dec, std::vector<int16_t> signal, size_t* encodedBytes = nullptr) {
  const unsigned spb = enc.SamplesPerBlock(), frames = enc.FramesPerBlock();
  std::vector<int16_t> out;
  std::vector<uint8_t> bytes(frames * enc.BytesPerFrame());
  std::vector<int16_t> decoded(spb);
  size_t total = 0;
  for (size_t pos = 0; pos + spb <= signal.size(); pos += spb) {
    EXPECT_TRUE(enc.Encode(signal.data() + pos, frames, bytes.data()));
    total += bytes.size();
    EXPECT_TRUE(dec.Decode(bytes.data(), frames, decoded.data()));
    out.insert(out.end(), decoded.begin(), decoded.end());
  }
  if (encodedBytes) *encodedBytes = total;
  return out;
}

}  // namespace

struct CodecCase {
  const char* name;
  std::function<std::unique_ptr<Codec>(Codec::Direction)> make;
  unsigned samplesPerFrame, bytesPerFrame, framesPerBlock;
  double minCorrelation;
};

class CodecRoundTrip : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecRoundTrip, DecodedSignalFollowsTheOriginal) {
  const CodecCase& c = GetParam();
  auto enc = c.make(Codec::Direction::Encoder);
  auto dec = c.make(Codec::Direction::Decoder);
  EXPECT_EQ(enc->SamplesPerFrame(), c.samplesPerFrame);
  EXPECT_EQ(enc->BytesPerFrame(), c.bytesPerFrame);
  EXPECT_EQ(enc->FramesPerBlock(), c.framesPerBlock);
  auto signal = mediatest::SpeechLike(8000);
  size_t bytes = 0;
  auto out = RoundTrip(*enc, *dec, signal, &bytes);
  ASSERT_EQ(out.size(), signal.size() / enc->SamplesPerBlock() * enc->SamplesPerBlock());
  EXPECT_EQ(bytes, out.size() / c.samplesPerFrame * c.bytesPerFrame);
  long lag = 0;
  double corr = mediatest::BestCorrelation(signal, out, 40, &lag);
  EXPECT_GT(corr, c.minCorrelation) << c.name << " lag " << lag;
  // An unrelated signal must not correlate: the check above means something.
  auto other = mediatest::SpeechLike(8000, 697.0, 1633.0, 1.3);
  EXPECT_LT(std::abs(mediatest::Correlation(other, out, lag)), 0.3);
}

INSTANTIATE_TEST_SUITE_P(
    All, CodecRoundTrip,
    ::testing::Values(
        CodecCase{"GSM", [](Codec::Direction d) { return std::make_unique<GsmCodec>(d, GsmCodec::Framing::Standard); },
                  160, 33, 1, 0.80},
        CodecCase{"MSGSM", [](Codec::Direction d) { return std::make_unique<GsmCodec>(d, GsmCodec::Framing::Wav49); },
                  320, 65, 1, 0.80},
        CodecCase{"ALaw", [](Codec::Direction d) { return std::make_unique<G711Codec>(d, G711Codec::Law::ALaw); }, 80,
                  80, 2, 0.999},
        CodecCase{"ULaw", [](Codec::Direction d) { return std::make_unique<G711Codec>(d, G711Codec::Law::ULaw); }, 80,
                  80, 2, 0.999}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(G711, KnownCodesAndSymmetry) {
  // Reference points of G.711: silence, the largest values and the sign bit.
  EXPECT_EQ(g711::LinearToULaw(0), 0xFF);
  EXPECT_EQ(g711::LinearToALaw(0), 0xD5);
  EXPECT_EQ(g711::ULawToLinear(0xFF), 0);
  EXPECT_EQ(g711::ULawToLinear(0x7F), 0);
  EXPECT_EQ(g711::ALawToLinear(0xD5), 8);
  EXPECT_EQ(g711::ULawToLinear(0x00), -32124);
  EXPECT_EQ(g711::ULawToLinear(0x80), 32124);
  EXPECT_EQ(g711::ALawToLinear(0xAA), 32256);
  EXPECT_EQ(g711::ALawToLinear(0x2A), -32256);
  // Every code decodes and re-encodes to itself (except µ-law's negative zero).
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(g711::LinearToALaw(g711::ALawToLinear(uint8_t(c))), c);
    if (c != 0x7F) {
      EXPECT_EQ(g711::LinearToULaw(g711::ULawToLinear(uint8_t(c))), c);
    }
  }
  // Error stays within the segment's step for every 16-bit value.
  for (int s = -32768; s <= 32767; s += 7) {
    int a = g711::ALawToLinear(g711::LinearToALaw(int16_t(s)));
    int u = g711::ULawToLinear(g711::LinearToULaw(int16_t(s)));
    EXPECT_LE(std::abs(a - s), std::max(16, std::abs(s) / 16 + 16)) << s;
    EXPECT_LE(std::abs(u - s), std::max(16, std::abs(s) / 16 + 140)) << s;
  }
}

TEST(GsmCodec, MsGsmFramesAre65BytesOf320Samples) {
  GsmCodec enc(Codec::Direction::Encoder, GsmCodec::Framing::Wav49);
  auto signal = mediatest::SpeechLike(320);
  std::vector<uint8_t> out(66, 0xEE);
  ASSERT_TRUE(enc.Encode(signal.data(), 1, out.data()));
  EXPECT_EQ(out[65], 0xEE);  // nothing written past the 65 bytes
  EXPECT_EQ(enc.GetFormatName(), "MS-GSM{sw}");
  GsmCodec plain(Codec::Direction::Encoder, GsmCodec::Framing::Standard);
  std::vector<uint8_t> p(34, 0xEE);
  ASSERT_TRUE(plain.Encode(signal.data(), 1, p.data()));
  EXPECT_EQ(p[0] >> 4, 0xD);  // GSM signature
  EXPECT_EQ(p[33], 0xEE);
}

TEST(GsmCodec, GarbageAndLostFramesGiveSilenceAndStillReachTheFilter) {
  GsmCodec dec(Codec::Direction::Decoder, GsmCodec::Framing::Standard);
  int calls = 0;
  size_t lastBytes = 0;
  dec.AddFilter([&](int16_t*, size_t bytes) {
    ++calls;
    lastBytes = bytes;
  });
  std::vector<uint8_t> garbage(33, 0x00);  // wrong signature
  std::vector<int16_t> out(160, 123);
  EXPECT_FALSE(dec.Decode(garbage.data(), 1, out.data()));
  for (int16_t s : out) ASSERT_EQ(s, 0);
  EXPECT_TRUE(dec.Decode(nullptr, 1, out.data()));  // a lost frame
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(lastBytes, 320u);
}

TEST(Codec, FilterSeesSamplesBeforeEncodingAndCanChangeThem) {
  G711Codec enc(Codec::Direction::Encoder, G711Codec::Law::ULaw);
  G711Codec dec(Codec::Direction::Decoder, G711Codec::Law::ULaw);
  std::vector<size_t> seen;
  enc.AddFilter([&](int16_t* s, size_t bytes) {
    seen.push_back(bytes);
    for (size_t i = 0; i < bytes / 2; ++i) s[i] = 0;  // mute, as the sending tap does
  });
  auto signal = mediatest::SpeechLike(160);
  std::vector<uint8_t> bytes(160);
  ASSERT_TRUE(enc.Encode(signal.data(), 2, bytes.data()));
  ASSERT_EQ(seen.size(), 1u);  // once per block
  EXPECT_EQ(seen[0], 320u);
  std::vector<int16_t> out(160, 1);
  int decodedCalls = 0;
  dec.AddFilter([&](int16_t* s, size_t bytes) {
    ++decodedCalls;
    for (size_t i = 0; i < bytes / 2; ++i) EXPECT_EQ(s[i], 0);
  });
  ASSERT_TRUE(dec.Decode(bytes.data(), 2, out.data()));
  EXPECT_EQ(decodedCalls, 1);
  enc.RemoveFilters();
  EXPECT_EQ(enc.FilterCount(), 0u);
  // The wrong direction refuses.
  EXPECT_FALSE(dec.Encode(signal.data(), 2, bytes.data()));
  EXPECT_FALSE(enc.Decode(bytes.data(), 2, out.data()));
}
