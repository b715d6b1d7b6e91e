#include "h323/codecs/gsm/GsmLpc.h"

#include "h323/codecs/gsm/GsmArith.h"
#include "h323/codecs/gsm/GsmFrame.h"

namespace h323::gsm {

namespace {

// Quantiser of the log-area ratios: scale, offset, and the coded range of each.
constexpr int16_t kA[8] = {20480, 20480, 20480, 20480, 13964, 15360, 8534, 9036};
constexpr int16_t kB[8] = {0, 0, 2048, -2560, 94, -1792, -341, -1144};
constexpr int16_t kMic[8] = {-32, -32, -16, -16, -8, -8, -4, -4};
constexpr int16_t kMac[8] = {31, 31, 15, 15, 7, 7, 3, 3};
constexpr int16_t kInvA[8] = {13107, 13107, 13107, 13107, 19223, 17476, 31454, 29708};

// L_ACF[0..8] of S, scaling S down before and back up after as the analysis does.
void Autocorrelation(int16_t* s, int32_t* acf) {
  const int16_t smax = MaxAbs(s, kFrameSamples);
  const int scalauto = smax == 0 ? 0 : 4 - Norm(int32_t{smax} << 16);
  if (scalauto > 0) {
    const int32_t factor = 16384 >> (scalauto - 1);
    for (int k = 0; k < kFrameSamples; ++k) s[k] = MultR(s[k], factor);
  }
  // The scaled samples are small enough that no sum overflows.
  for (int lag = 0; lag <= 8; ++lag) {
    int32_t sum = 0;
    for (int k = lag; k < kFrameSamples; ++k) sum += int32_t{s[k]} * s[k - lag];
    acf[lag] = sum << 1;
  }
  if (scalauto > 0)
    for (int k = 0; k < kFrameSamples; ++k) s[k] = static_cast<int16_t>(s[k] << scalauto);
}

// Reflection coefficients R[0..7] by the Schur recursion.
void Reflection(const int32_t* lacf, int16_t* r) {
  if (lacf[0] == 0) {
    for (int i = 0; i < 8; ++i) r[i] = 0;
    return;
  }
  const int shift = Norm(lacf[0]);
  int16_t acf[9], p[9], k[9];
  for (int i = 0; i <= 8; ++i) acf[i] = static_cast<int16_t>((lacf[i] << shift) >> 16);
  for (int i = 1; i <= 7; ++i) k[i] = acf[i];
  for (int i = 0; i <= 8; ++i) p[i] = acf[i];
  for (int n = 1; n <= 8; ++n) {
    const int16_t mag = Abs(p[1]);
    if (p[0] < mag) {
      for (int i = n; i <= 8; ++i) r[i - 1] = 0;
      return;
    }
    int16_t rn = Div(mag, p[0]);
    if (p[1] > 0) rn = static_cast<int16_t>(-rn);
    r[n - 1] = rn;
    if (n == 8) return;
    p[0] = Add(p[0], MultR(p[1], rn));
    for (int m = 1; m <= 8 - n; ++m) {
      const int16_t pm1 = p[m + 1];
      p[m] = Add(pm1, MultR(k[m], rn));
      k[m] = Add(k[m], MultR(pm1, rn));
    }
  }
}

// Log-area ratio of a reflection coefficient (piecewise linear).
int16_t ReflectionToLar(int16_t r) {
  int32_t t = Abs(r);
  if (t < 22118)
    t >>= 1;
  else if (t < 31130)
    t -= 11059;
  else
    t = (t - 26112) << 2;
  return static_cast<int16_t>(r < 0 ? -t : t);
}

}  // namespace

void AnalyseLpc(int16_t* s, Lars& larc) {
  int32_t lacf[9];
  Autocorrelation(s, lacf);
  int16_t r[8];
  Reflection(lacf, r);
  for (int i = 0; i < 8; ++i) {
    int16_t t = Mult(kA[i], ReflectionToLar(r[i]));
    t = Add(t, kB[i]);
    t = Add(t, 256);
    t = static_cast<int16_t>(t >> 9);
    larc[i] = static_cast<int16_t>(t > kMac[i] ? kMac[i] - kMic[i] : t < kMic[i] ? 0 : t - kMic[i]);
  }
}

Lars DecodeLars(const Lars& larc) {
  Lars larpp;
  for (int i = 0; i < 8; ++i) {
    int16_t t = static_cast<int16_t>(Add(larc[i], kMic[i]) << 10);
    t = Sub(t, kB[i] * 2);
    t = MultR(kInvA[i], t);
    larpp[i] = Add(t, t);
  }
  return larpp;
}

Lars InterpolatedReflection(const Lars& prev, const Lars& cur, int seg) {
  // Weights of the previous and this frame's ratios as shifts: 1/4+1/2 and 1/4; 1/2 and 1/2;
  // 1/4 and 1/4+1/2; this frame's alone.
  Lars rp;
  for (int i = 0; i < 8; ++i) {
    const int32_t a = prev[i], b = cur[i];
    int16_t larp;
    if (seg == 0)
      larp = Add(Add(a >> 2, b >> 2), a >> 1);
    else if (seg == 1)
      larp = Add(a >> 1, b >> 1);
    else if (seg == 2)
      larp = Add(Add(a >> 2, b >> 2), b >> 1);
    else
      larp = static_cast<int16_t>(b);
    // The reflection coefficient, branch-free: the three pieces of the inverse transform.
    const int32_t t = Abs(larp);
    const int32_t piece = t < 11059 ? t << 1 : t < 20070 ? t + 11059 : Add(t >> 2, 26112);
    rp[i] = static_cast<int16_t>(larp < 0 ? -piece : piece);
  }
  return rp;
}

}  // namespace h323::gsm
