#include "audio/Samples.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace audio {
namespace {

inline Sample Saturate(std::int64_t x) {
  if (x > 32767) return 32767;
  if (x < -32768) return -32768;
  return static_cast<Sample>(x);
}

// x / 2^s rounded to the nearest integer, ties to even, for 1 <= s <= 62.
inline std::int64_t RoundShift(std::int64_t x, int s) {
  return (x + (std::int64_t{1} << (s - 1)) - 1 + ((x >> s) & 1)) >> s;
}

// Applies the shared scale rules to exact values produced by VALUE(k).
template <typename Value>
void ScaleInto(Sample* out, int n, int s, int upper, Value value) {
  if (s > upper) {
    ZeroSamples(out, n);
  } else if (s == 0) {
    for (int k = 0; k < n; ++k) out[k] = Saturate(value(k));
  } else if (s > 0) {
    for (int k = 0; k < n; ++k) out[k] = Saturate(RoundShift(value(k), s));
  } else if (s >= -15) {
    for (int k = 0; k < n; ++k) out[k] = Saturate(value(k) * (std::int64_t{1} << -s));
  } else {
    for (int k = 0; k < n; ++k) {
      std::int64_t x = value(k);
      out[k] = x > 0 ? 32767 : (x < 0 ? -32768 : 0);
    }
  }
}

}  // namespace

Sample* AllocSamples(int n) {
  if (n <= 0) return nullptr;
  std::size_t bytes = (static_cast<std::size_t>(n) * sizeof(Sample) + 31) / 32 * 32;
  return static_cast<Sample*>(std::aligned_alloc(32, bytes));
}

void FreeSamples(Sample* v) { std::free(v); }

void ZeroSamples(Sample* v, int n) {
  if (v == nullptr || n <= 0) return;
  for (int k = 0; k < n; ++k) v[k] = 0;
}

bool GenerateTone(Sample* v, int n, double m, double f, double& phase) {
  constexpr long double kTwoPi = 2 * std::numbers::pi_v<long double>;
  if (v == nullptr || n <= 0 || !(m > 0) || !(f >= 0 && f < 0.5) ||
      !(phase >= 0 && phase < static_cast<double>(kTwoPi)))
    return false;
  const long double w = kTwoPi * f;
  const long double mag = m;
  // Two samples directly, then y[k] = 2 cos(w) y[k-1] - y[k-2].
  long double y2 = mag * std::cos(static_cast<long double>(phase));
  v[0] = static_cast<Sample>(std::trunc(y2));
  if (n > 1) {
    long double y1 = mag * std::cos(static_cast<long double>(phase) + w);
    v[1] = static_cast<Sample>(std::trunc(y1));
    const long double c = 2 * std::cos(w);
    for (int k = 2; k < n; ++k) {
      long double y = c * y1 - y2;
      v[k] = static_cast<Sample>(std::trunc(y));
      y2 = y1;
      y1 = y;
    }
  }
  long double next = std::fmod(static_cast<long double>(phase) + w * n, kTwoPi);
  phase = (next >= 0 && next < kTwoPi) ? static_cast<double>(next) : 0.0;
  if (phase >= static_cast<double>(kTwoPi)) phase = 0.0;
  return true;
}

void AddScaled(const Sample* a, Sample* b, int n, int s) {
  if (a == nullptr || b == nullptr || n <= 0) return;
  ScaleInto(b, n, s, 16, [a, b](int k) { return std::int64_t{a[k]} + b[k]; });
}

void MultiplyScaled(int c, Sample* v, int n, int s) {
  if (v == nullptr || n <= 0) return;
  if (c == 1 && s == 0) return;
  ScaleInto(v, n, s, 30, [c, v](int k) { return std::int64_t{c} * v[k]; });
}

bool StdDev(const Sample* v, int n, std::int32_t& result, int s) {
  if (v == nullptr || n < 2) return false;
  std::int64_t sum = 0, squares = 0;
  for (int k = 0; k < n; ++k) {
    sum += v[k];
    squares += std::int64_t{v[k]} * v[k];
  }
  __int128 radicand = static_cast<__int128>(n) * squares - static_cast<__int128>(sum) * sum;
  if (radicand <= 0) {
    result = 0;
    return true;
  }
  long double deviation =
      std::sqrt(static_cast<long double>(radicand) / (static_cast<long double>(n) * (n - 1)));
  long double scaled = std::ldexp(deviation, -s);
  // rint rounds half to even in the default rounding mode.
  long double rounded = std::rint(scaled);
  result = rounded >= 2147483647.0L ? 2147483647 : static_cast<std::int32_t>(rounded);
  return true;
}

}  // namespace audio
