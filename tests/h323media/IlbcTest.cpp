// iLBC: round trips of spoken speech in both modes with their measured quality, the frame
// layout, loss concealment, and the capability in both H.245 forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "h323/codecs/CapabilityTable.h"
#include "h323/codecs/ilbc/IlbcCapability.h"
#include "h323/codecs/ilbc/IlbcCodebook.h"
#include "h323/codecs/ilbc/IlbcCodec.h"
#include "h323/codecs/ilbc/IlbcDecoder.h"
#include "h323/codecs/ilbc/IlbcEncoder.h"
#include "h323/codecs/ilbc/IlbcPacking.h"
#include "Signals.h"
#include "Speech.h"

namespace {

using namespace h323;

const std::vector<int16_t>& Sentence() {
  static const std::vector<int16_t> speech = mediatest::SpokenSpeech(
      "The quick brown fox jumps over the lazy dog. Please call me back at five thirty, thank you.");
  return speech;
}

// The sentence as the codec's fixed input and output high-pass filters leave it (they take out
// what lies below about 90 Hz and shift the phase there): what coding noise is measured against.
const std::vector<int16_t>& FilteredSentence() {
  static const std::vector<int16_t> filtered = [] {
    const auto& s = Sentence();
    std::vector<float> f(s.begin(), s.end());
    ilbc::Biquad in(ilbc::kInputHpZero, ilbc::kInputHpPole), out(ilbc::kOutputHpZero, ilbc::kOutputHpPole);
    in.Run(f.data(), static_cast<int>(f.size()));
    out.Run(f.data(), static_cast<int>(f.size()));
    std::vector<int16_t> v(f.size());
    for (size_t i = 0; i < f.size(); ++i) v[i] = static_cast<int16_t>(std::lround(std::clamp(f[i], -32768.0f, 32767.0f)));
    return v;
  }();
  return filtered;
}

// Encodes and decodes SPEECH (whole frames); LOST(frame) drops a frame before the decoder.
template <typename Lost>
std::vector<int16_t> RoundTrip(int ms, const std::vector<int16_t>& speech, Lost&& lost, bool enhance = true) {
  ilbc::Encoder enc(ms);
  ilbc::Decoder dec(ms, enhance);
  const int block = enc.GetMode().blockLength;
  std::vector<int16_t> out(speech.size() / block * block);
  std::vector<uint8_t> frame(enc.GetMode().bytes);
  for (size_t f = 0; f * block < out.size(); ++f) {
    enc.Encode(speech.data() + f * block, frame.data());
    if (lost(f))
      dec.Conceal(out.data() + f * block);
    else
      EXPECT_TRUE(dec.Decode(frame.data(), out.data() + f * block));
  }
  return out;
}

struct ModeCase {
  int ms;
  size_t bytes;
  double minSegSnr;     // dB
  double maxDistance;   // dB
};

class IlbcModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(IlbcModes, SpeechRoundTripKeepsQuality) {
  const auto& speech = Sentence();
  ASSERT_GT(speech.size(), 8000u * 3) << "espeak-ng did not speak (scripts/install-deps.sh installs it)";
  const ModeCase c = GetParam();
  for (bool enhance : {false, true}) {
    auto out = RoundTrip(c.ms, speech, [](size_t) { return false; }, enhance);
    double snr = mediatest::SegmentalSnr(FilteredSentence(), out);
    double dist = mediatest::SpectralDistance(FilteredSentence(), out);
    std::printf("iLBC %d ms%s: segmental SNR %.2f dB (%.2f dB against the unfiltered input), log spectral "
                "distance %.2f dB\n",
                c.ms, enhance ? " (enhancer)" : "", snr, mediatest::SegmentalSnr(speech, out), dist);
    RecordProperty((std::to_string(c.ms) + (enhance ? "ms_enh" : "ms") + "_segsnr_centi_db").c_str(),
                   static_cast<int>(snr * 100));
    EXPECT_GT(snr, c.minSegSnr);
    EXPECT_LT(dist, c.maxDistance);
    EXPECT_GT(mediatest::Correlation(FilteredSentence(), out), 0.9);
  }
}

TEST_P(IlbcModes, FramesHaveTheModesSizeAndUseEveryBitButTheLast) {
  const ModeCase c = GetParam();
  IlbcCodec encoder(Codec::Direction::Encoder, c.ms);
  EXPECT_EQ(encoder.BytesPerFrame(), c.bytes);
  EXPECT_EQ(encoder.SamplesPerFrame(), static_cast<unsigned>(c.ms * 8));
  // Every parameter at its largest value sets every bit but the empty-frame marker.
  const ilbc::Mode& mode = c.ms == 20 ? ilbc::kMode20 : ilbc::kMode30;
  const ilbc::ModeBits& bits = c.ms == 20 ? ilbc::kBits20 : ilbc::kBits30;
  auto all = [](const ilbc::ClassBits& b) { return (1 << (b.c[0] + b.c[1] + b.c[2])) - 1; };
  ilbc::FrameParams p;
  for (int k = 0; k < 6; ++k) p.lsf[k] = all(bits.lsf[k]);
  p.start = all(bits.start);
  p.stateFirst = 1;
  p.scale = 63;
  for (int& s : p.state) s = 7;
  for (int k = 0; k < 3; ++k) {
    p.extraIndex[k] = all(bits.extraIndex[k]);
    p.extraGain[k] = all(bits.extraGain[k]);
    for (int i = 0; i < mode.codedSubBlocks; ++i) {
      p.index[i][k] = i == 0 && k > 0 ? 255 : all(bits.index[i][k]);
      p.gain[i][k] = all(bits.gain[i][k]);
    }
  }
  std::vector<uint8_t> frame(c.bytes + 1, 0xA5);
  ilbc::PackFrame(mode, p, frame.data());
  EXPECT_EQ(frame[c.bytes], 0xA5) << "wrote past the frame";
  for (size_t i = 0; i + 1 < c.bytes; ++i) EXPECT_EQ(frame[i], 0xFF) << "byte " << i;
  EXPECT_EQ(frame[c.bytes - 1], 0xFE);
}

TEST_P(IlbcModes, PackedParametersComeBackAndBadFramesAreRefused) {
  const ModeCase c = GetParam();
  const ilbc::Mode& mode = c.ms == 20 ? ilbc::kMode20 : ilbc::kMode30;
  ilbc::Encoder enc(c.ms);
  const auto& speech = Sentence();
  ASSERT_FALSE(speech.empty());
  std::vector<uint8_t> frame(c.bytes);
  for (int f = 10; f < 30; ++f) {
    ilbc::FrameParams p, q;
    enc.EncodeParams(speech.data() + f * mode.blockLength, p);
    ilbc::PackFrame(mode, p, frame.data());
    ASSERT_TRUE(ilbc::UnpackFrame(mode, frame.data(), q));
    EXPECT_EQ(std::vector<int>(p.lsf, p.lsf + 6), std::vector<int>(q.lsf, q.lsf + 6));
    EXPECT_EQ(p.start, q.start);
    EXPECT_EQ(p.stateFirst, q.stateFirst);
    EXPECT_EQ(p.scale, q.scale);
    EXPECT_EQ(std::vector<int>(p.state, p.state + mode.stateShort), std::vector<int>(q.state, q.state + mode.stateShort));
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(p.extraIndex[k], q.extraIndex[k]);
      EXPECT_EQ(p.extraGain[k], q.extraGain[k]);
      for (int i = 0; i < mode.codedSubBlocks; ++i) {
        EXPECT_EQ(p.index[i][k], q.index[i][k]) << "sub-block " << i << " stage " << k;
        EXPECT_EQ(p.gain[i][k], q.gain[i][k]);
      }
    }
  }
  // The empty-frame marker and a start outside the frame are refused.
  std::vector<uint8_t> marked = frame;
  marked.back() |= 1;
  ilbc::FrameParams q;
  EXPECT_FALSE(ilbc::UnpackFrame(mode, marked.data(), q));
  std::vector<uint8_t> zero(c.bytes, 0);  // start 0
  EXPECT_FALSE(ilbc::UnpackFrame(mode, zero.data(), q));
  // The codec conceals such a frame instead of failing silently.
  IlbcCodec decoder(Codec::Direction::Decoder, c.ms);
  std::vector<int16_t> pcm(mode.blockLength);
  EXPECT_FALSE(decoder.Decode(zero.data(), 1, pcm.data()));
}

TEST_P(IlbcModes, ConcealmentUnderTenPercentLossBeatsSilence) {
  const ModeCase c = GetParam();
  const auto& speech = Sentence();
  ASSERT_FALSE(speech.empty());
  std::mt19937 rng(17);
  std::vector<bool> lost(speech.size() / (c.ms * 8) + 1);
  for (size_t i = 0; i < lost.size(); ++i) lost[i] = rng() % 10 == 0;
  auto clean = RoundTrip(c.ms, speech, [](size_t) { return false; });
  auto concealed = RoundTrip(c.ms, speech, [&](size_t f) { return lost[f]; });
  // The same losses filled with silence.
  auto silent = clean;
  const size_t block = c.ms * 8;
  size_t lostSpeechFrames = 0;
  double lostEnergyConcealed = 0, lostEnergyClean = 0;
  for (size_t f = 0; f * block < silent.size(); ++f) {
    if (!lost[f]) continue;
    for (size_t i = f * block; i < (f + 1) * block; ++i) {
      silent[i] = 0;
      lostEnergyConcealed += double(concealed[i]) * concealed[i];
      lostEnergyClean += double(clean[i]) * clean[i];
    }
    ++lostSpeechFrames;
  }
  ASSERT_GT(lostSpeechFrames, 3u);
  double snrConcealed = mediatest::SegmentalSnr(FilteredSentence(), concealed);
  double snrSilent = mediatest::SegmentalSnr(FilteredSentence(), silent);
  // The spectra of the lost frames alone (taken out and joined).
  std::vector<int16_t> refLost, concealedLost, silentLost;
  for (size_t f = 0; f * block < silent.size(); ++f) {
    if (!lost[f]) continue;
    const auto& ref = FilteredSentence();
    refLost.insert(refLost.end(), ref.begin() + f * block, ref.begin() + (f + 1) * block);
    concealedLost.insert(concealedLost.end(), concealed.begin() + f * block, concealed.begin() + (f + 1) * block);
    silentLost.insert(silentLost.end(), block, 0);
  }
  double distConcealed = mediatest::SpectralDistance(refLost, concealedLost);
  double distSilent = mediatest::SpectralDistance(refLost, silentLost);
  std::printf("iLBC %d ms, %zu of %zu frames lost: segmental SNR %.2f dB concealed, %.2f dB with silence; "
              "spectral distance %.2f dB concealed, %.2f dB with silence; correlation with the clean decode %.3f\n",
              c.ms, lostSpeechFrames, lost.size(), snrConcealed, snrSilent, distConcealed, distSilent,
              mediatest::Correlation(clean, concealed));
  // A concealed frame cannot follow the lost waveform, but its spectrum must be far nearer
  // than a hole's, and it must not wreck the frames after it.
  EXPECT_LT(distConcealed, distSilent - 3.0);
  EXPECT_GT(snrConcealed, snrSilent - 1.0);
  EXPECT_GT(mediatest::Correlation(clean, concealed), 0.8);
  // The lost frames sound (no holes), without blowing up.
  EXPECT_GT(lostEnergyConcealed, 0.2 * lostEnergyClean);
  EXPECT_LT(lostEnergyConcealed, 3.0 * lostEnergyClean);
}

INSTANTIATE_TEST_SUITE_P(Both, IlbcModes,
                         ::testing::Values(ModeCase{20, 38, 9.0, 3.5}, ModeCase{30, 50, 9.0, 3.5}),
                         [](const auto& info) { return std::to_string(info.param.ms) + "ms"; });

TEST(IlbcCodecTest, LongLossFadesToSilence) {
  ilbc::Encoder enc(30);
  ilbc::Decoder dec(30);
  auto tone = mediatest::SpeechLike(240 * 20);
  std::vector<uint8_t> frame(50);
  std::vector<int16_t> pcm(240);
  for (int f = 0; f < 20; ++f) {
    enc.Encode(tone.data() + f * 240, frame.data());
    ASSERT_TRUE(dec.Decode(frame.data(), pcm.data()));
  }
  double first = 0, late = 0;
  for (int f = 0; f < 12; ++f) {
    dec.Conceal(pcm.data());
    double e = 0;
    for (int16_t s : pcm) e += double(s) * s;
    if (f == 0) first = e;
    if (f == 11) late = e;
  }
  EXPECT_GT(first, 1e6);
  EXPECT_LT(late, first * 1e-3);
}

struct FormCase {
  const char* what;
  std::function<void(h245::AudioCapability&)> build;
  int mode;  // 0: not iLBC
};

TEST(IlbcCapabilityTest, BothFormsAreRecognised) {
  auto nonStandard = [](int64_t country, int64_t manufacturer, std::string data) {
    return [=](h245::AudioCapability& a) {
      auto& ns = a.set_nonStandard();
      auto& h = ns.nonStandardIdentifier.set_h221NonStandard();
      h.t35CountryCode = country;
      h.t35Extension = 0;
      h.manufacturerCode = manufacturer;
      ns.data = data;
    };
  };
  auto generic = [](std::vector<uint32_t> oid, std::optional<int64_t> mode, std::optional<int64_t> rate) {
    return [=](h245::AudioCapability& a) {
      auto& g = a.set_genericAudioCapability();
      g.capabilityIdentifier.set_standard() = per::ObjectId::fromArcs(oid);
      if (rate) g.maxBitRate = *rate;
      if (mode) {
        h245::GenericParameter p;
        p.parameterIdentifier.set_standard() = 1;
        p.parameterValue.set_unsignedMin() = *mode;
        g.collapsing.emplace().push_back(p);
      }
    };
  };
  const std::vector<uint32_t> ilbcOid = {0, 0, 8, 245, 1, 1, 11};
  const FormCase cases[] = {
      {"non-standard 15k2", nonStandard(9, 61, "iLBC-15k2"), 20},
      {"non-standard 13k3", nonStandard(9, 61, "iLBC-13k3"), 30},
      {"other maker", nonStandard(181, 21324, "iLBC-13k3"), 0},
      {"other codec", nonStandard(9, 61, "Speex"), 0},
      {"generic mode 20", generic(ilbcOid, 20, 122), 20},
      {"generic mode 30", generic(ilbcOid, 30, 122), 30},
      {"generic by rate", generic(ilbcOid, std::nullopt, 152), 20},
      {"generic, no mode", generic(ilbcOid, std::nullopt, std::nullopt), 30},
      {"generic AMR", generic({0, 0, 8, 245, 1, 1, 1}, 20, 122), 0},
  };
  IlbcCapability c20(20), c30(30);
  for (const auto& c : cases) {
    h245::AudioCapability a;
    c.build(a);
    EXPECT_EQ(IlbcCapability::ModeOf(a), c.mode) << c.what;
    EXPECT_EQ(IlbcCapability(20).OnReceivedAudioPDU(a, false), c.mode == 20) << c.what;
    EXPECT_EQ(IlbcCapability(30).OnReceivedAudioPDU(a, false), c.mode == 30) << c.what;
  }
  // What we send is recognised as what we meant, and by nothing else in the table.
  for (int ms : {20, 30}) {
    h245::AudioCapability a;
    ASSERT_TRUE(IlbcCapability(ms).OnSendingAudioPDU(a, false));
    EXPECT_EQ(IlbcCapability::ModeOf(a), ms);
    CapabilityTable table;
    table.AddAllCapabilities(0, 0, "*");
    const AudioCapability* found = table.FindAudio(a, false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetFormatName(), ms == 20 ? "iLBC-15k2{sw}" : "iLBC-13k3{sw}");
  }
}

TEST(IlbcCapabilityTest, ProgramPatternsPickBothModes) {
  CapabilityTable table;
  for (const char* pattern : {"iLBC-15k2{sw}", "iLBC-13k3{sw}", "G.723.1*{sw}", "GSM*{sw}", "MS-GSM{sw}"})
    table.AddAllCapabilities(0, CapabilityTable::kNew, pattern);
  ASSERT_GE(table.GetSize(), 4u);
  EXPECT_EQ(table[0].GetFormatName(), "iLBC-15k2{sw}");
  EXPECT_EQ(table[1].GetFormatName(), "iLBC-13k3{sw}");
  EXPECT_EQ(table[2].GetFormatName(), "G.723.1{sw}");
  EXPECT_EQ(table[3].GetFormatName(), "GSM-06.10{sw}");
  auto codec = static_cast<const AudioCapability&>(table[0]).CreateCodec(Codec::Direction::Decoder);
  EXPECT_EQ(codec->BytesPerFrame(), 38u);
}

}  // namespace

// The 20 ms mode's state extension: 23-sample vectors from a memory of 85 samples, 126 of them
// in the two sections, yet its 7-bit indices reach 127. The reference decoder reads indices 126
// and 127 as interpolated vectors of the filtered memory (K = 23 and 25 samples back, the last
// K / 2 repeated, the joint smoothed over five samples); ours must build the same vectors, here
// computed as the reference's index arithmetic has them.
TEST(IlbcCodebookTest, StateExtensionIndices126And127AreTheReferenceVectors) {
  constexpr int kMem = 85, kLen = 23, kHalfFilter = 4;
  ASSERT_EQ(ilbc::CodebookSize(kMem, kLen), 126);
  std::mt19937 rng(126);
  std::normal_distribution<float> noise(0.0f, 1000.0f);
  float mem[kMem];
  for (float& v : mem) v = noise(rng);
  // The filtered memory: each sample from the eight around it, zero outside the memory.
  auto at = [&](int n) { return n >= 0 && n < kMem ? mem[n] : 0.0f; };
  float filtered[kMem];
  for (int n = 0; n < kMem; ++n) {
    float sum = 0.0f;
    for (int j = 0; j < ilbc::kFilterLength; ++j) sum += at(n + 1 - kHalfFilter + j) * ilbc::kCodebookFilter[ilbc::kFilterLength - 1 - j];
    filtered[n] = sum;
  }
  float vectors[2][kLen];
  for (int index : {126, 127}) {
    const int k = 2 * (index - 63 - 63) + kLen;  // past the filtered section's 63 plain vectors
    const int high = k / 2, low = high - 5;
    float expected[kLen];
    for (int j = 0; j < low; ++j) expected[j] = filtered[kMem - k / 2 + j];
    float alpha = 0.0f;
    for (int j = low; j < high; ++j) {
      expected[j] = (1.0f - alpha) * filtered[kMem - k / 2 + j] + alpha * filtered[kMem - k + j];
      alpha += 0.2f;
    }
    for (int j = high; j < kLen; ++j) expected[j] = filtered[kMem - k + j];
    float* got = vectors[index - 126];
    ilbc::CodebookVector(mem, kMem, index, kLen, got);
    double energy = 0;
    for (int j = 0; j < kLen; ++j) {
      EXPECT_NEAR(got[j], expected[j], 1e-3f * (1.0f + std::fabs(expected[j]))) << "index " << index << " sample " << j;
      energy += double(got[j]) * got[j];
    }
    EXPECT_GT(energy, 0.0) << "index " << index;
  }
  // The decoder's sum of stages takes them too.
  const int index[3] = {126, 127, 126}, gain[3] = {20, 9, 3};
  float sum[kLen];
  ilbc::ConstructVector(mem, kMem, index, gain, kLen, sum);
  const float g0 = ilbc::DequantiseGain(0, gain[0], 1.0f), g1 = ilbc::DequantiseGain(1, gain[1], g0),
              g2 = ilbc::DequantiseGain(2, gain[2], g1);
  for (int j = 0; j < kLen; ++j)
    EXPECT_NEAR(sum[j], g0 * vectors[0][j] + g1 * vectors[1][j] + g2 * vectors[0][j], 1e-2f * (1.0f + std::fabs(sum[j])));
}
