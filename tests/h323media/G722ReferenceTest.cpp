// G.722's level against an independent implementation, libavcodec's g722 encoder and decoder:
// the codec's linear samples are 14 bits, so 16-bit full scale is the codec's full scale and a
// round trip keeps the level. Our encoder gives libavcodec's octets for speech and noise (the
// same level on the wire), our decoder gives its samples for any octets (the same level
// played), and loud sound (full-scale tones, speech driven 6 dB into clipping) keeps its level
// and is clipped, never wrapped around to the other sign.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "LibAvCodec.h"
#include "Signals.h"
#include "Speech.h"
#include "h323/codecs/g722/G722Codec.h"

using namespace h323;

namespace {

constexpr int kRate = 16000;
constexpr size_t kFrame = 160;  // the codec's frame (10 ms)

// Our encoding of PCM, frame by frame as calls encode.
std::vector<uint8_t> OurEncoding(const std::vector<int16_t>& pcm) {
  G722Codec codec(Codec::Direction::Encoder);
  std::vector<int16_t> in(pcm);
  std::vector<uint8_t> out;
  uint8_t frame[80];
  for (size_t at = 0; at + kFrame <= in.size(); at += kFrame) {
    codec.Encode(&in[at], 1, frame);
    out.insert(out.end(), frame, frame + 80);
  }
  return out;
}

// Our decoding of DATA, frame by frame.
std::vector<int16_t> OurDecoding(const std::vector<uint8_t>& data) {
  G722Codec codec(Codec::Direction::Decoder);
  std::vector<int16_t> out;
  int16_t frame[kFrame];
  for (size_t at = 0; at + 80 <= data.size(); at += 80) {
    codec.Decode(&data[at], 1, frame);
    out.insert(out.end(), frame, frame + kFrame);
  }
  return out;
}

std::vector<uint8_t> TheirEncoding(const std::vector<int16_t>& pcm) {
  return mediatest::lavc::Joined(mediatest::lavc::EncodePackets(AV_CODEC_ID_ADPCM_G722, pcm, kRate));
}

std::vector<int16_t> TheirDecoding(const std::vector<uint8_t>& data) {
  return mediatest::lavc::DecodePackets(AV_CODEC_ID_ADPCM_G722, mediatest::lavc::Packets(data, 160), kRate);
}

double Rms(const std::vector<int16_t>& v) {
  double s = 0;
  for (int16_t x : v) s += double(x) * x;
  return v.empty() ? 0 : std::sqrt(s / v.size());
}

double Db(double a, double b) { return 20 * std::log10(a / b); }

// The speech test sentence at 16 kHz, peaking at PEAK (clipped where GAIN drives it further).
std::vector<int16_t> Speech(double gain) {
  static const std::vector<int16_t> base =
      mediatest::SpokenSpeech("The quick brown fox jumps over the lazy dog, twice as loud as before.", "en", kRate);
  const int16_t peak = *std::max_element(base.begin(), base.end(), [](int16_t a, int16_t b) {
    return std::abs(int(a)) < std::abs(int(b));
  });
  std::vector<int16_t> v(base.size());
  const double scale = gain * 32767.0 / std::max(1, std::abs(int(peak)));
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(std::clamp(std::lround(base[i] * scale), -32768L, 32767L));
  return v;
}

std::vector<int16_t> FullScaleTone(double hz) {
  std::vector<int16_t> v(2 * kRate);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(std::lround(32767 * std::sin(2 * M_PI * hz * i / kRate)));
  return v;
}

// Samples of OUT that lie further than half of full scale from IN (delayed by the codec's 22
// samples): what a wrap-around makes of a loud sample. The first 20 ms, while the coders'
// scale factors grow to the sound, are left out.
size_t WrappedSamples(const std::vector<int16_t>& in, const std::vector<int16_t>& out) {
  size_t n = 0;
  for (size_t i = 320; i < out.size() && i - 22 < in.size(); ++i)
    n += std::abs(int(out[i]) - int(in[i - 22])) > 32768;
  return n;
}

}  // namespace

TEST(G722Reference, EncoderGivesLibavcodecsOctetsForSpeechAndNoise) {
  std::vector<std::pair<const char*, std::vector<int16_t>>> signals;
  const auto speech = Speech(1.0);
  ASSERT_GT(speech.size(), size_t(kRate));
  signals.push_back({"speech peaking at full scale", speech});
  signals.push_back({"speech 20 dB down", Speech(0.1)});
  std::mt19937 rng(7);
  for (double rms : {100.0, 3000.0, 9000.0}) {
    std::normal_distribution<double> noise(0, rms);
    std::vector<int16_t> v(kRate);
    for (auto& x : v) x = static_cast<int16_t>(std::clamp(std::lround(noise(rng)), -32768L, 32767L));
    signals.push_back({"noise", v});
  }
  for (const auto& [name, pcm] : signals) {
    SCOPED_TRACE(name);
    const auto ours = OurEncoding(pcm), theirs = TheirEncoding(pcm);
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_EQ(ours, theirs);
  }
  // The level on the wire, as libavcodec decodes both: for the notes.
  const auto theirsDecoded = TheirDecoding(TheirEncoding(speech));
  std::printf("speech: libavcodec's decoding of our octets against its own: %+.2f dB\n",
              Db(Rms(TheirDecoding(OurEncoding(speech))), Rms(theirsDecoded)));
}

TEST(G722Reference, DecoderGivesLibavcodecsSamplesForAnyOctets) {
  std::mt19937 rng(11);
  std::vector<uint8_t> random(16000);
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  const std::vector<uint8_t> speechOctets = TheirEncoding(Speech(1.0));
  const std::vector<uint8_t>* cases[] = {&random, &speechOctets};
  for (const std::vector<uint8_t>* data : cases) {
    const auto ours = OurDecoding(*data), theirs = TheirDecoding(*data);
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_EQ(ours, theirs);
  }
  std::printf("speech: our decoding of libavcodec's octets against its own: %+.2f dB\n",
              Db(Rms(OurDecoding(speechOctets)), Rms(TheirDecoding(speechOctets))));
}

TEST(G722Reference, LoudSoundKeepsItsLevelAndIsClippedNotWrapped) {
  std::vector<std::pair<std::string, std::vector<int16_t>>> signals;
  for (double hz : {440.0, 1000.0, 3000.0, 6000.0}) signals.push_back({"tone " + std::to_string(int(hz)), FullScaleTone(hz)});
  signals.push_back({"speech 6 dB into clipping", Speech(2.0)});
  for (const auto& [name, pcm] : signals) {
    SCOPED_TRACE(name);
    const auto ours = OurEncoding(pcm), theirs = TheirEncoding(pcm);
    // Our octets, decoded by libavcodec, keep the level of its own (they differ only where
    // the transmit filter's limits hold a band sample to 15 bits, which libavcodec leaves out).
    const double encodeDb = Db(Rms(TheirDecoding(ours)), Rms(TheirDecoding(theirs)));
    EXPECT_NEAR(encodeDb, 0.0, 0.1);
    // Our decoder gives libavcodec's samples for libavcodec's octets, and for ours.
    const auto decoded = OurDecoding(theirs);
    EXPECT_EQ(decoded, TheirDecoding(theirs));
    EXPECT_EQ(OurDecoding(ours), TheirDecoding(ours));
    // The round trip keeps the level and wraps nothing.
    const auto roundTrip = OurDecoding(ours);
    EXPECT_NEAR(Db(Rms(roundTrip), Rms(pcm)), 0.0, 0.3);
    EXPECT_EQ(WrappedSamples(pcm, roundTrip), 0u);
    EXPECT_EQ(WrappedSamples(pcm, decoded), 0u);
    std::printf("%s: encode %+.2f dB against libavcodec, round trip %+.2f dB, wrapped samples %zu\n", name.c_str(),
                encodeDb, Db(Rms(roundTrip), Rms(pcm)), WrappedSamples(pcm, roundTrip));
  }
}
