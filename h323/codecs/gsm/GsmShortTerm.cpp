#include "h323/codecs/gsm/GsmShortTerm.h"

#include "h323/codecs/gsm/GsmArith.h"
#include "h323/codecs/gsm/GsmFrame.h"
#include "h323/codecs/gsm/GsmVector.h"

namespace h323::gsm {

namespace {

// One lattice stage over the frame: R[k] is the reflection coefficient of sample k < 40 and
// LAST that of the samples from 40 on; F holds the forward values of the stage before, G[0]
// the backward value of the sample before the frame and G[1..160] the stage before's backward
// values. Afterwards F holds this stage's forward values and NG[1..160] its backward values.
// Each sample's output depends only on the stage before, so the samples run in parallel.
void AnalysisStage(const int16_t* __restrict r, int16_t last, int16_t* __restrict f, const int16_t* __restrict g,
                   int16_t* __restrict ng) {
  for (int k = 0; k < kFrameSamples; ++k) {
    const int32_t fk = f[k], gk = g[k], rk = k < kLarSegments[3].start ? r[k] : last;
    ng[k + 1] = Sat16(gk + ((rk * fk + 16384) >> 15));
    f[k] = Sat16(fk + ((rk * gk + 16384) >> 15));
  }
}

#ifdef QUORVEL_GSM_SSSE3
// Eight samples from K of the stage below, with their coefficients RK.
QUORVEL_GSM_TARGET_SSSE3 inline void AnalysisStep8(int k, __m128i rk, int16_t* __restrict f,
                                                   const int16_t* __restrict g, int16_t* __restrict ng) {
  const __m128i fk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + k));
  const __m128i gk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + k));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(ng + k + 1), _mm_adds_epi16(gk, _mm_mulhrs_epi16(rk, fk)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(f + k), _mm_adds_epi16(fk, _mm_mulhrs_epi16(rk, gk)));
}

// The same, eight samples at a time.
QUORVEL_GSM_TARGET_SSSE3 void AnalysisStageSsse3(const int16_t* __restrict r, int16_t last, int16_t* __restrict f,
                                                 const int16_t* __restrict g, int16_t* __restrict ng) {
  static_assert(kLarSegments[3].start % 8 == 0 && kFrameSamples % 8 == 0);
  int k = 0;
  for (; k < kLarSegments[3].start; k += 8)
    AnalysisStep8(k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + k)), f, g, ng);
  const __m128i rl = _mm_set1_epi16(last);
  for (; k < kFrameSamples; k += 8) AnalysisStep8(k, rl, f, g, ng);
}
#endif

}  // namespace

void ShortTermAnalysis::Filter(const Lars& prev, const Lars& cur, int16_t* s) {
  // Each stage's coefficient for the first three segments' samples, and for the last one.
  constexpr int kHead = kLarSegments[3].start;
  int16_t r[8][kHead];
  for (int seg = 0; seg < 3; ++seg) {
    const Lars rp = InterpolatedReflection(prev, cur, seg);
    for (int i = 0; i < 8; ++i) std::fill_n(r[i] + kLarSegments[seg].start, kLarSegments[seg].count, rp[i]);
  }
  const Lars last = InterpolatedReflection(prev, cur, 3);
  int16_t bufA[kFrameSamples + 1], bufB[kFrameSamples + 1];
  int16_t* g = bufA;
  int16_t* ng = bufB;
  std::copy_n(s, kFrameSamples, g + 1);
  for (int i = 0; i < 8; ++i) {
    g[0] = u_[i];
    u_[i] = g[kFrameSamples];  // this stage's input of the frame's last sample, for the next frame
#ifdef QUORVEL_GSM_SSSE3
    if (vectorised_)
      AnalysisStageSsse3(r[i], last[i], s, g, ng);
    else
#endif
      AnalysisStage(r[i], last[i], s, g, ng);
    std::swap(g, ng);
  }
}

void ShortTermSynthesis::FilterPlain(const Lars& rp, const int16_t* wt, int16_t* out, int n) {
  int32_t v[8], r[8];
  for (int i = 0; i < 8; ++i) {
    v[i] = v_[i];
    r[i] = rp[i];
  }
  for (int k = 0; k < n; ++k) {
    int32_t sri = wt[k];
    // From the top stage down: each stage's backward value of the sample before is still in
    // v[i] when read, and its new value goes one place up.
#pragma GCC unroll 8
    for (int i = 7; i >= 0; --i) {
      sri = Sat16(sri - ((r[i] * v[i] + 16384) >> 15));
      if (i < 7) v[i + 1] = Sat16(v[i] + ((r[i] * sri + 16384) >> 15));
    }
    v[0] = sri;
    out[k] = static_cast<int16_t>(sri);
  }
  for (int i = 0; i < 8; ++i) v_[i] = static_cast<int16_t>(v[i]);
}

#ifdef QUORVEL_GSM_SSSE3
// The lattice with the eight stages' products in one register: the stages' saturating
// subtractions run down a broadcast value, each stage's result shifted into the bottom lane
// of a collecting register, and the backward values are updated all at once.
QUORVEL_GSM_TARGET_SSSE3 void ShortTermSynthesis::FilterSsse3(const Lars& rp, const int16_t* wt, int16_t* out, int n) {
  const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rp.data()));
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v_.data()));
  __m128i broadcast[8];  // shuffles that copy lane I to every lane
  for (int i = 0; i < 8; ++i) broadcast[i] = _mm_set1_epi16(static_cast<short>((2 * i) | ((2 * i + 1) << 8)));
  for (int k = 0; k < n; ++k) {
    const __m128i p = _mm_mulhrs_epi16(r, v);  // lane i: r[i] * v[i], rounded
    __m128i sri = _mm_set1_epi16(wt[k]);
    __m128i s = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int i = 7; i >= 0; --i) {
      sri = _mm_subs_epi16(sri, _mm_shuffle_epi8(p, broadcast[i]));
      s = _mm_alignr_epi8(s, sri, 14);  // s up one lane, stage i's result in lane 0
    }
    // Lane i: the new backward value of stage i+1; shifted up one lane with the output below.
    const __m128i nv = _mm_adds_epi16(v, _mm_mulhrs_epi16(r, s));
    v = _mm_alignr_epi8(nv, sri, 14);
    out[k] = static_cast<int16_t>(_mm_cvtsi128_si32(sri));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(v_.data()), v);
}
#else
void ShortTermSynthesis::FilterSsse3(const Lars& rp, const int16_t* wt, int16_t* out, int n) {
  FilterPlain(rp, wt, out, n);
}
#endif

void ShortTermSynthesis::Filter(const Lars& prev, const Lars& cur, const int16_t* wt, int16_t* out) {
  for (int seg = 0; seg < 4; ++seg) {
    const Lars rp = InterpolatedReflection(prev, cur, seg);
    const int start = kLarSegments[seg].start, n = kLarSegments[seg].count;
    if (vectorised_)
      FilterSsse3(rp, wt + start, out + start, n);
    else
      FilterPlain(rp, wt + start, out + start, n);
  }
}

}  // namespace h323::gsm
