#include "h323/codecs/gsm/GsmRpe.h"

#include "h323/codecs/gsm/GsmArith.h"
#include "h323/codecs/gsm/GsmFrame.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace h323::gsm {

namespace {

// The weighting filter's impulse response (block filter, 11 taps centred on the sample).
constexpr int16_t kH[11] = {-134, -374, 0, 2054, 5741, 8192, 5741, 2054, 0, -374, -134};
// Inverse mantissas for the quantiser and mantissas for the inverse quantiser.
constexpr int16_t kNrFac[8] = {29128, 26215, 23832, 21846, 20165, 18725, 17476, 16384};
constexpr int16_t kFac[8] = {18431, 20479, 22527, 24575, 26623, 28671, 30719, 32767};

// X = E weighted: taps outside the subframe see zeros.
void Weight(const int16_t* e, int16_t* x, [[maybe_unused]] bool vectorised) {
  // Room for the taps on both sides, and for the vector loads' overrun (zeros).
  int16_t padded[kSubframeSamples + 16] = {};
  for (int k = 0; k < kSubframeSamples; ++k) padded[k + 5] = e[k];
#ifdef __SSE2__
  if (vectorised) {
    // Eight outputs at a time, the taps in pairs: each multiply-add takes two neighbouring
    // samples of four outputs with two taps (the last pair's second tap is 0).
    for (int k = 0; k < kSubframeSamples; k += 8) {
      __m128i lo = _mm_set1_epi32(4096), hi = lo;
      for (int i = 0; i < 11; i += 2) {
        const int16_t second = i + 1 < 11 ? kH[i + 1] : 0;
        const __m128i h = _mm_set1_epi32(static_cast<int>(
            static_cast<uint16_t>(kH[i]) | (static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16)));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded + k + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded + k + i + 1));
        lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), h));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), h));
      }
      // The saturating pack is the clamp to 16 bits.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(x + k),
                       _mm_packs_epi32(_mm_srai_epi32(lo, 13), _mm_srai_epi32(hi, 13)));
    }
    return;
  }
#endif
  int32_t acc[kSubframeSamples];
  for (int k = 0; k < kSubframeSamples; ++k) acc[k] = 4096;
  for (int i = 0; i < 11; ++i) {
    const int32_t h = kH[i];
    for (int k = 0; k < kSubframeSamples; ++k) acc[k] += h * padded[k + i];
  }
  for (int k = 0; k < kSubframeSamples; ++k) x[k] = Sat16(acc[k] >> 13);
}

// The exponent and mantissa (0..7) of a coded block amplitude.
void SplitAmplitude(int16_t xmaxc, int& exp, int& mant) {
  exp = xmaxc > 15 ? (xmaxc >> 3) - 1 : 0;
  mant = xmaxc - (exp << 3);
  if (mant == 0) {
    exp = -4;
    mant = 7;
    return;
  }
  while (mant <= 7) {
    mant = mant << 1 | 1;
    --exp;
  }
  mant -= 8;
}

// The 13 pulses XMP of coded pulses XMC with the amplitude's EXP and MANT.
void Dequantise(const int16_t* xmc, int exp, int mant, int16_t* xmp) {
  const int32_t fac = kFac[mant];
  const int shift = 6 - exp;  // 0..10: exp is -4..6
  const int32_t round = shift > 0 ? 1 << (shift - 1) : 0;
  for (int i = 0; i < kPulses; ++i) {
    const int32_t t = ((xmc[i] << 1) - 7) << 12;
    xmp[i] = static_cast<int16_t>(Add(MultR(fac, t), round) >> shift);
  }
}

// ERP: zeros with the 13 pulses XMP every third sample from MC.
void Position(int mc, const int16_t* xmp, int16_t* erp) {
  for (int k = 0; k < kSubframeSamples; ++k) erp[k] = 0;
  for (int i = 0; i < kPulses; ++i) erp[mc + 3 * i] = xmp[i];
}

}  // namespace

void RpeEncode(int16_t* e, int16_t& xmaxc, int16_t& mc, int16_t* xmc, bool vectorised) {
  int16_t x[kSubframeSamples];
  Weight(e, x, vectorised);

  // The grid with the most energy (the first on ties).
  int32_t best = 0;
  int grid = 0;
  for (int m = 0; m < 4; ++m) {
    int32_t energy = 0;
    for (int i = 0; i < kPulses; ++i) {
      const int32_t v = x[m + 3 * i] >> 2;
      energy += v * v;
    }
    energy <<= 1;
    if (energy > best) {
      best = energy;
      grid = m;
    }
  }
  mc = static_cast<int16_t>(grid);
  int16_t xm[kPulses];
  for (int i = 0; i < kPulses; ++i) xm[i] = x[grid + 3 * i];

  // Block amplitude: a 3-bit exponent and 3-bit mantissa of the largest pulse.
  int16_t xmax = 0;
  for (int i = 0; i < kPulses; ++i) xmax = std::max(xmax, Abs(xm[i]));
  int exp = 0;
  {
    int t = xmax >> 9;
    bool stop = false;
    for (int i = 0; i <= 5; ++i) {
      stop = stop || t <= 0;
      t >>= 1;
      if (!stop) ++exp;
    }
  }
  xmaxc = Add(xmax >> (exp + 5), exp << 3);

  // Pulses normalised by the amplitude, to 3 bits.
  int mant;
  SplitAmplitude(xmaxc, exp, mant);
  const int shift = 6 - exp;
  const int32_t nrfac = kNrFac[mant];
  for (int i = 0; i < kPulses; ++i) {
    const int16_t t = static_cast<int16_t>(xm[i] << shift);
    xmc[i] = static_cast<int16_t>((Mult(t, nrfac) >> 12) + 4);
  }

  int16_t xmp[kPulses];
  Dequantise(xmc, exp, mant, xmp);
  Position(grid, xmp, e);
}

void RpeDecode(int16_t xmaxc, int16_t mc, const int16_t* xmc, int16_t* erp) {
  int exp, mant;
  SplitAmplitude(xmaxc, exp, mant);
  int16_t xmp[kPulses];
  Dequantise(xmc, exp, mant, xmp);
  Position(mc, xmp, erp);
}

}  // namespace h323::gsm
