#include "h323/codecs/gsm/GsmLongTerm.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "h323/codecs/gsm/GsmArith.h"

namespace h323::gsm {

namespace {

// Decision levels and quantised values of the long-term gain.
constexpr int16_t kDlb[4] = {6554, 16384, 26214, 32767};
constexpr int16_t kQlb[4] = {3277, 11469, 21299, 32767};

// The 40-sample cross-correlation of WT and X: 16-bit products summed in 32 bits (no sum can
// overflow: |WT| <= 512).
inline int32_t Correlate40(const int16_t* __restrict wt, const int16_t* __restrict x) {
  int32_t sum = 0;
  for (int k = 0; k < kSubframeSamples; ++k) sum += int32_t{wt[k]} * x[k];
  return sum;
}

// C[l] = the cross-correlation of WT with DP at lag 40 + l, for every lag 40..120.
void CorrelateLags(const int16_t* wt, const int16_t* dp, int32_t* c, [[maybe_unused]] bool vectorised) {
  constexpr int kLags = kMaxLag - kMinLag + 1;
  int l = 0;
#ifdef __SSE2__
  if (vectorised) {
    // Eight products summed in pairs per instruction into four partial sums per lag; then
    // four lags' partial sums added across in one transposition.
    __m128i w[5];
    for (int j = 0; j < 5; ++j) w[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wt + 8 * j));
    __m128i partial[kLags];
    for (int m = 0; m < kLags; ++m) {
      const int16_t* x = dp - kMinLag - m;
      __m128i a = _mm_madd_epi16(w[0], _mm_loadu_si128(reinterpret_cast<const __m128i*>(x)));
      for (int j = 1; j < 5; ++j)
        a = _mm_add_epi32(a, _mm_madd_epi16(w[j], _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 8 * j))));
      partial[m] = a;
    }
    for (; l + 4 <= kLags; l += 4) {
      const __m128i a = partial[l], b = partial[l + 1], cc = partial[l + 2], d = partial[l + 3];
      const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
      const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(cc, d), _mm_unpackhi_epi32(cc, d));
      const __m128i sum = _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c + l), sum);
    }
  }
#endif
  for (; l < kLags; ++l) c[l] = Correlate40(wt, dp - kMinLag - l);
}

}  // namespace

void FindLtpParameters(const int16_t* d, const int16_t* dp, int16_t& nc, int16_t& bc, bool vectorised) {
  // Scale the residual so that the correlations stay within 32 bits.
  const int16_t dmax = MaxAbs(d, kSubframeSamples);
  const int t = dmax == 0 ? 0 : Norm(int32_t{dmax} << 16);
  const int scal = t > 6 ? 0 : 6 - t;
  alignas(16) int16_t wt[kSubframeSamples];
  for (int k = 0; k < kSubframeSamples; ++k) wt[k] = static_cast<int16_t>(d[k] >> scal);

  // The lag of the largest cross-correlation (the first one on ties; 40 when none is positive).
  int32_t c[kMaxLag - kMinLag + 1];
  CorrelateLags(wt, dp, c, vectorised);
  // The first lag of the largest positive correlation, 40 when none is positive: the largest
  // value in a pass the compiler vectorises, then the first lag that has it.
  int32_t lmax = 0;
  for (int l = 0; l <= kMaxLag - kMinLag; ++l) lmax = std::max(lmax, c[l]);
  int lag = kMinLag;
  if (lmax > 0)
    while (c[lag - kMinLag] != lmax) ++lag;
  nc = static_cast<int16_t>(lag);
  lmax = (lmax << 1) >> (6 - scal);

  int32_t power = 0;
  for (int k = 0; k < kSubframeSamples; ++k) {
    const int32_t v = dp[k - lag] >> 3;
    power += v * v;
  }
  power <<= 1;

  if (lmax <= 0) {
    bc = 0;
    return;
  }
  if (lmax >= power) {
    bc = 3;
    return;
  }
  const int shift = Norm(power);
  const int16_t r = static_cast<int16_t>((lmax << shift) >> 16);
  const int16_t s = static_cast<int16_t>((power << shift) >> 16);
  int16_t b = 0;
  while (b <= 2 && r > Mult(s, kDlb[b])) ++b;
  bc = b;
}

void LtpAnalysisFilter(int16_t bc, int16_t nc, const int16_t* dp, const int16_t* d, int16_t* dpp, int16_t* e) {
  const int32_t bp = kQlb[bc];
  const int16_t* __restrict past = dp - nc;
  int16_t pred[kSubframeSamples], err[kSubframeSamples];
  for (int k = 0; k < kSubframeSamples; ++k) {
    pred[k] = MultR(bp, past[k]);
    err[k] = Sub(d[k], pred[k]);
  }
  std::memcpy(dpp, pred, sizeof pred);
  std::memcpy(e, err, sizeof err);
}

void LongTermSynthesis::Filter(int16_t ncr, int16_t bcr, const int16_t* erp, int16_t* drp) {
  const int16_t nr = ncr < kMinLag || ncr > kMaxLag ? nrp_ : ncr;
  nrp_ = nr;
  const int32_t brp = kQlb[bcr & 3];
  // The lag is at least 40, so every sample predicted from lies in the past.
  const int16_t* past = past_.data() + kMaxLag - nr;
  int16_t now[kSubframeSamples];
  for (int k = 0; k < kSubframeSamples; ++k) now[k] = Add(erp[k], MultR(brp, past[k]));
  std::memcpy(drp, now, sizeof now);
  std::memmove(past_.data(), past_.data() + kSubframeSamples, (kMaxLag - kSubframeSamples) * sizeof(int16_t));
  std::memcpy(past_.data() + kMaxLag - kSubframeSamples, now, sizeof now);
}

}  // namespace h323::gsm
