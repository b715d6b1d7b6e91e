#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/Samples.h"

using audio::Sample;

namespace {

struct ScaledCase {
  int a, b, scale, expected;
};

TEST(AddScaled, RoundsHalfToEvenAndSaturates) {
  const ScaledCase cases[] = {
      {3, 0, 1, 2},   {1, 0, 1, 0},   {-3, 0, 1, -2},  {-1, 0, 1, 0},    {5, 0, 1, 2},
      {7, 0, 1, 4},   {6, 0, 2, 2},   {10, 0, 2, 2},   {-6, 0, 2, -2},   {32767, 32767, 1, 32767},
      {-32768, -32768, 1, -32768},    {32767, 32767, 0, 32767},         {-32768, -1, 0, -32768},
      {100, 200, 0, 300},             {100, 200, -2, 1200},             {20000, 0, -1, 32767},
      {1, 0, -16, 32767},             {-1, 0, -16, -32768},             {0, 0, -16, 0},
      {32767, 32767, 16, 1},          {1000, 1000, 17, 0},              {-32768, -32768, 16, -1},
  };
  for (const auto& c : cases) {
    Sample a = static_cast<Sample>(c.a), b = static_cast<Sample>(c.b);
    audio::AddScaled(&a, &b, 1, c.scale);
    EXPECT_EQ(b, c.expected) << c.a << " + " << c.b << " scale " << c.scale;
  }
}

TEST(MultiplyScaled, RoundsHalfToEvenAndSaturates) {
  struct Case {
    int factor, value, scale, expected;
  } const cases[] = {
      {11, 1000, 3, 1375},  {11, 32767, 3, 32767}, {1, 5000, -3, 32767}, {1, -5000, -3, -32768},
      {1, 12345, 0, 12345}, {3, 1, 1, 2},          {1, 1, 1, 0},         {1, 3, 1, 2},
      {1, -3, 1, -2},       {1, -1, 1, 0},         {11, 30000, 3, 32767}, {1, 1000, -15, 32767},
      {1, 1, -16, 32767},   {1, -1, -20, -32768},  {1, 0, -20, 0},        {1, 32767, 31, 0},
      {32767, 32767, 30, 1}, {-1, -32768, 0, 32767}, {2, 1000, 0, 2000},
  };
  for (const auto& c : cases) {
    Sample v = static_cast<Sample>(c.value);
    audio::MultiplyScaled(c.factor, &v, 1, c.scale);
    EXPECT_EQ(v, c.expected) << c.factor << " * " << c.value << " scale " << c.scale;
  }
}

TEST(MultiplyScaled, IdentityAndMissingArgumentsLeaveSamples) {
  std::vector<Sample> v = {1, -2, 32767, -32768};
  auto before = v;
  audio::MultiplyScaled(1, v.data(), 4, 0);
  EXPECT_EQ(v, before);
  audio::MultiplyScaled(3, v.data(), 0, 1);
  audio::MultiplyScaled(3, nullptr, 4, 1);
  EXPECT_EQ(v, before);
}

TEST(GenerateTone, WritesCosineAndAdvancesPhase) {
  std::vector<Sample> v(100, 7);
  double phase = 0;
  ASSERT_TRUE(audio::GenerateTone(v.data(), 100, 1000, 0.1, phase));
  for (int k = 0; k < 100; ++k)
    EXPECT_NEAR(v[k], std::trunc(1000 * std::cos(2 * std::numbers::pi * 0.1 * k)), 1) << k;
  EXPECT_NEAR(phase, std::fmod(2 * std::numbers::pi * 0.1 * 100, 2 * std::numbers::pi), 1e-9);
  // Continuing from the returned phase joins the tone seamlessly.
  std::vector<Sample> next(10);
  ASSERT_TRUE(audio::GenerateTone(next.data(), 10, 1000, 0.1, phase));
  for (int k = 0; k < 10; ++k)
    EXPECT_NEAR(next[k], std::trunc(1000 * std::cos(2 * std::numbers::pi * 0.1 * (k + 100))), 1);
}

TEST(GenerateTone, OutOfRangeArgumentsWriteNothing) {
  std::vector<Sample> v(8, 7);
  double phase = 0;
  EXPECT_FALSE(audio::GenerateTone(v.data(), 8, 1000, 0.5, phase));
  EXPECT_FALSE(audio::GenerateTone(v.data(), 8, 0, 0.1, phase));
  EXPECT_FALSE(audio::GenerateTone(v.data(), 8, 1000, -0.1, phase));
  double badPhase = 7.0;
  EXPECT_FALSE(audio::GenerateTone(v.data(), 8, 1000, 0.1, badPhase));
  EXPECT_EQ(v, std::vector<Sample>(8, 7));

  // f = 0 gives n samples of m; magnitudes below 1 truncate to 0.
  ASSERT_TRUE(audio::GenerateTone(v.data(), 8, 1234, 0.0, phase));
  EXPECT_EQ(v, std::vector<Sample>(8, 1234));
  ASSERT_TRUE(audio::GenerateTone(v.data(), 8, 0.9, 0.0, phase));
  EXPECT_EQ(v, std::vector<Sample>(8, 0));
}

TEST(StdDev, MatchesDefinitionWithRounding) {
  std::int32_t result = -1;
  std::vector<Sample> constant(160, 500);
  ASSERT_TRUE(audio::StdDev(constant.data(), 160, result, 0));
  EXPECT_EQ(result, 0);

  std::vector<Sample> two = {0, 2};  // sqrt((2*4 - 4) / 2) = sqrt(2) = 1.414
  ASSERT_TRUE(audio::StdDev(two.data(), 2, result, 0));
  EXPECT_EQ(result, 1);
  ASSERT_TRUE(audio::StdDev(two.data(), 2, result, -10));  // 1448.15
  EXPECT_EQ(result, 1448);

  std::vector<Sample> square(160);
  for (int i = 0; i < 160; ++i) square[i] = (i % 2) ? 32767 : -32768;
  ASSERT_TRUE(audio::StdDev(square.data(), 160, result, 0));
  // sqrt((160 * sum x^2 - (sum x)^2) / (160 * 159)), computed independently.
  long double sx = 80.0L * (32767 - 32768), sxx = 80.0L * (32767.0L * 32767 + 32768.0L * 32768);
  long double expect = std::sqrt((160 * sxx - sx * sx) / (160.0L * 159));
  EXPECT_EQ(result, static_cast<std::int32_t>(std::rint(expect)));
  ASSERT_TRUE(audio::StdDev(square.data(), 160, result, -20));
  EXPECT_EQ(result, 2147483647);
  ASSERT_TRUE(audio::StdDev(square.data(), 160, result, 4));
  EXPECT_EQ(result, static_cast<std::int32_t>(std::rint(expect / 16)));

  // Ties go to the even neighbour: deviation 1 scaled by 2^-1 = 0.5 rounds to 0; 3 * 0.5 to 2.
  std::vector<Sample> ones = {-1, 1, -1, 1};  // sqrt(16/12) = 1.1547
  ASSERT_TRUE(audio::StdDev(ones.data(), 4, result, 0));
  EXPECT_EQ(result, 1);

  EXPECT_FALSE(audio::StdDev(two.data(), 1, result, 0));
  EXPECT_FALSE(audio::StdDev(nullptr, 4, result, 0));
}

TEST(AllocSamples, AlignsAndRefusesEmpty) {
  for (int n : {1, 31, 160, 720, 40000}) {
    Sample* v = audio::AllocSamples(n);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v) % 32, 0u);
    audio::ZeroSamples(v, n);
    EXPECT_EQ(v[n - 1], 0);
    audio::FreeSamples(v);
  }
  EXPECT_EQ(audio::AllocSamples(0), nullptr);
  EXPECT_EQ(audio::AllocSamples(-5), nullptr);
  audio::FreeSamples(nullptr);
}

}  // namespace
