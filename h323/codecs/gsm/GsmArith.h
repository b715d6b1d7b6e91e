// GsmArith: the codec's 16- and 32-bit fixed-point operations. Every operation gives exactly
// the value the reference arithmetic does, saturation and truncation included, without
// branches: the compiler turns the clamps into min/max and vectorises loops built from them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace h323::gsm {

/// V clamped to the 16-bit range.
inline int16_t Sat16(int32_t v) { return static_cast<int16_t>(std::min(std::max(v, -32768), 32767)); }
/// A + B, saturated to 16 bits.
inline int16_t Add(int32_t a, int32_t b) { return Sat16(a + b); }
/// A - B, saturated to 16 bits.
inline int16_t Sub(int32_t a, int32_t b) { return Sat16(a - b); }
/// A * B in Q15, truncated (callers never pass -32768 for both).
inline int16_t Mult(int32_t a, int32_t b) { return static_cast<int16_t>((a * b) >> 15); }
/// A * B in Q15, rounded; the result wraps to 16 bits (callers never pass -32768 for both).
inline int16_t MultR(int32_t a, int32_t b) { return static_cast<int16_t>((a * b + 16384) >> 15); }
/// |A|, with |-32768| = 32767.
inline int16_t Abs(int16_t a) { return Sat16(a < 0 ? -int32_t{a} : a); }
/// The largest |X[k]| of N samples (|-32768| = 32767): the largest and smallest values in
/// separate passes the compiler vectorises.
inline int16_t MaxAbs(const int16_t* x, int n) {
  int16_t hi = 0, lo = 0;
  for (int k = 0; k < n; ++k) hi = std::max(hi, x[k]);
  for (int k = 0; k < n; ++k) lo = std::min(lo, x[k]);
  return std::max(hi, Abs(lo));
}
/// A + B, saturated to 32 bits.
inline int32_t LAdd(int32_t a, int32_t b) {
  int64_t s = int64_t{a} + b;
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(s, INT32_MIN), INT32_MAX));
}
/// The left shifts that bring A (not 0) to the range [2^30, 2^31), or for a negative A to
/// [-2^31, -2^30): the exponent used for normalisation.
inline int Norm(int32_t a) {
  if (a < 0) {
    if (a <= -1073741824) return 0;
    a = ~a;
  }
  return std::countl_zero(static_cast<uint32_t>(a)) - 1;
}
/// NUM / DENUM in Q15 for 0 <= NUM <= DENUM, DENUM > 0 (NUM == DENUM gives 32767).
inline int16_t Div(int16_t num, int16_t denum) {
  if (num >= denum) return 32767;
  return static_cast<int16_t>((int32_t{num} << 15) / denum);
}

}  // namespace h323::gsm
