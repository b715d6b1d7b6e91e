// The welcome message as callers hear it: WAVE files of several formats turned into the
// 8000 Hz mono clip, and files that cannot be used giving an empty clip.
#include <string>
#include <vector>

#include "audio/Greeting.h"
#include "tests/recording/RecordingTestSupport.h"

using namespace rectest;

namespace {

struct Format {
  unsigned tag = 1;
  unsigned channels = 1;
  unsigned rate = 8000;
  unsigned bits = 16;
  unsigned fmtSize = 16;
};

/// A WAVE image: RIFF, an optional LIST chunk, the format chunk, DATA (its size field DATASIZE
/// unless that is -1).
std::vector<unsigned char> Wave(const Format& f, const std::vector<unsigned char>& data, bool listChunk = false,
                                long long dataSize = -1) {
  std::vector<unsigned char> out = {'R', 'I', 'F', 'F'};
  PutLe32(out, 0);
  out.insert(out.end(), {'W', 'A', 'V', 'E'});
  if (listChunk) {
    out.insert(out.end(), {'L', 'I', 'S', 'T'});
    PutLe32(out, 5);
    out.insert(out.end(), {'I', 'N', 'F', 'O', 'x', 0});  // odd size, padded
  }
  out.insert(out.end(), {'f', 'm', 't', ' '});
  PutLe32(out, f.fmtSize);
  const unsigned align = f.channels * f.bits / 8;
  PutLe16(out, f.tag);
  PutLe16(out, f.channels);
  PutLe32(out, f.rate);
  PutLe32(out, f.rate * align);
  PutLe16(out, align);
  PutLe16(out, f.bits);
  for (unsigned i = 16; i < f.fmtSize; ++i) out.push_back(0);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutLe32(out, dataSize < 0 ? static_cast<std::uint32_t>(data.size()) : static_cast<std::uint32_t>(dataSize));
  out.insert(out.end(), data.begin(), data.end());
  const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
  out[4] = riff & 0xFF;
  out[5] = (riff >> 8) & 0xFF;
  out[6] = (riff >> 16) & 0xFF;
  out[7] = riff >> 24;
  return out;
}

std::vector<unsigned char> Pcm16(const std::vector<int>& samples) {
  std::vector<unsigned char> out;
  for (int s : samples) PutLe16(out, static_cast<unsigned>(s) & 0xFFFF);
  return out;
}

class GreetingTest : public ::testing::Test {
 protected:
  std::vector<int16_t> Load(const std::vector<unsigned char>& file) {
    WriteFile(path_, file);
    return audio::ReadGreeting(path_);
  }
  ScratchDir dir_;
  std::string path_ = dir_.File("WelcomeMessage.wav");
};

TEST(GreetingRateTest, FactorsFoldRateAndChannels) {
  struct Case {
    unsigned channels, rate;
    audio::RateFactors factors;
  } cases[] = {{1, 8000, {1, 1}},  {1, 16000, {1, 2}}, {2, 8000, {1, 2}},    {2, 22050, {2, 11}},
               {1, 11025, {8, 11}}, {1, 48000, {1, 6}}, {1, 44100, {2, 11}}, {2, 48000, {1, 12}},
               {1, 1000, {8, 1}},   {1, 999, {8, 0}},   {0, 8000, {8, 0}},   {1, 0, {8, 0}}};
  for (const Case& c : cases)
    EXPECT_EQ(audio::GreetingRateFactors(c.channels, c.rate), c.factors) << c.channels << " x " << c.rate;
}

TEST(GreetingRateTest, ConversionRepeatsAveragesAndDropsTheLastPartialGroup) {
  EXPECT_EQ(audio::ConvertGreetingRate({1, 2, 3}, {1, 1}), (std::vector<int16_t>{1, 2, 3}));
  EXPECT_EQ(audio::ConvertGreetingRate({100, 200, -3, -4, 9}, {1, 2}), (std::vector<int16_t>{150, -3}));
  EXPECT_EQ(audio::ConvertGreetingRate({10, 20}, {2, 1}), (std::vector<int16_t>{10, 10, 20, 20}));
  // Up 8, down 11: 11 input samples give 8 output samples.
  std::vector<int16_t> in(11);
  for (int i = 0; i < 11; ++i) in[i] = static_cast<int16_t>(i * 11);
  std::vector<int16_t> out = audio::ConvertGreetingRate(in, {8, 11});
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[0], (8 * 0 + 3 * 11) / 11);
  EXPECT_EQ(audio::ConvertGreetingRate({32767, 32767, -32768, -32768}, {1, 2}),
            (std::vector<int16_t>{32767, -32768}));
  EXPECT_TRUE(audio::ConvertGreetingRate({1, 2}, {8, 0}).empty());
}

TEST_F(GreetingTest, SixteenBitFilesOfSeveralRates) {
  std::vector<int> ramp;
  for (int i = 0; i < 44; ++i) ramp.push_back(i * 100 - 2000);
  struct Case {
    unsigned channels, rate;
    std::size_t count;
    int first;
  } cases[] = {
      {1, 8000, 44, -2000},                // as it is
      {1, 16000, 22, (-2000 - 1900) / 2},  // pairs averaged
      {2, 8000, 22, (-2000 - 1900) / 2},   // stereo folded
      {2, 22050, 8, (-2000 - 1900 - 1800 - 1700 - 1600 - 1500 - 1400 - 1300 - 1200 - 1100 - 1000 +
                     (-2000 - 1900 - 1800 - 1700 - 1600 - 1500 - 1400 - 1300 - 1200 - 1100 - 1000)) / 11 / 2},
      {1, 11025, 32, (8 * -2000 + 3 * -1900) / 11},
  };
  for (const Case& c : cases) {
    Format f;
    f.channels = c.channels;
    f.rate = c.rate;
    std::vector<int16_t> samples = Load(Wave(f, Pcm16(ramp)));
    ASSERT_EQ(samples.size(), c.count) << c.channels << " x " << c.rate;
    if (c.rate != 22050) {
      EXPECT_EQ(samples[0], c.first) << c.channels << " x " << c.rate;
    }
  }
}

TEST_F(GreetingTest, StereoAt22050IsFoldedWithUpTwoDownEleven) {
  // 11 interleaved samples of value v repeated twice give two output samples of v.
  std::vector<int> data(22, 300);
  for (int i = 11; i < 22; ++i) data[i] = -700;
  Format f;
  f.channels = 2;
  f.rate = 22050;
  EXPECT_EQ(Load(Wave(f, Pcm16(data))), (std::vector<int16_t>{300, 300, -700, -700}));
}

TEST_F(GreetingTest, EightBitSamplesAreCentredAndScaled) {
  Format f;
  f.bits = 8;
  EXPECT_EQ(Load(Wave(f, {0x80, 0xFF, 0x00, 0x81, 0x7F})), (std::vector<int16_t>{0, 32512, -32768, 256, -256}));
}

TEST_F(GreetingTest, ChunksAroundTheDataAreWalked) {
  Format f;
  f.fmtSize = 18;
  EXPECT_EQ(Load(Wave(f, Pcm16({5, -5, 7}), true)), (std::vector<int16_t>{5, -5, 7}));
  // An odd data length drops the last byte; a data size beyond the file's end reads what is there.
  std::vector<unsigned char> odd = Pcm16({9, 10});
  odd.push_back(0x44);
  EXPECT_EQ(Load(Wave(Format{}, odd)), (std::vector<int16_t>{9, 10}));
  EXPECT_EQ(Load(Wave(Format{}, Pcm16({1, 2}), false, 100000)), (std::vector<int16_t>{1, 2}));
}

TEST_F(GreetingTest, UnusableFilesGiveAnEmptyClip) {
  struct Case {
    const char* what;
    std::vector<unsigned char> file;
  } cases[] = {
      {"24 bits", Wave(Format{1, 1, 8000, 24}, std::vector<unsigned char>(300, 1))},
      {"32-bit float", Wave(Format{3, 1, 8000, 32}, std::vector<unsigned char>(400, 1))},
      {"8-bit A-law", Wave(Format{6, 1, 8000, 8}, std::vector<unsigned char>(100, 0x55))},
      {"rate below 1000", Wave(Format{1, 1, 500, 16}, Pcm16(std::vector<int>(100, 1000)))},
      {"no channels", Wave(Format{1, 0, 8000, 16}, Pcm16(std::vector<int>(100, 1000)))},
      {"not RIFF", std::vector<unsigned char>(100, 'x')},
      {"header only", std::vector<unsigned char>{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"empty file", {}},
  };
  for (const Case& c : cases) EXPECT_TRUE(Load(c.file).empty()) << c.what;
  // A data chunk before any format chunk.
  std::vector<unsigned char> noFormat = {'R', 'I', 'F', 'F', 20, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4};
  EXPECT_TRUE(Load(noFormat).empty());
  EXPECT_TRUE(audio::ReadGreeting(dir_.File("missing.wav")).empty());
}

TEST_F(GreetingTest, LoadGreetingFillsTheClipFromItsStart) {
  audio::SoundClip clip(audio::kGreetingClipIndex);
  WriteFile(path_, Wave(Format{1, 1, 16000, 16}, Pcm16({10, 20, 30, 40})));
  EXPECT_EQ(audio::LoadGreeting(clip, path_), 2);
  EXPECT_EQ(clip.Position(), 0);
  EXPECT_EQ(clip.Samples()[0], 15);
  EXPECT_EQ(clip.Samples()[1], 35);
  EXPECT_EQ(clip.Index(), 4);
  // A later unusable file leaves the clip empty, so callers hear no welcome message.
  WriteFile(path_, Wave(Format{1, 1, 8000, 24}, std::vector<unsigned char>(30, 1)));
  EXPECT_EQ(audio::LoadGreeting(clip, path_), 0);
  int16_t frame[4] = {1, 1, 1, 1};
  EXPECT_TRUE(clip.Fill(frame, 4, false));
}

}  // namespace
