#include "h323/codecs/g722/G722Adpcm.h"

#include <algorithm>

namespace h323::g722 {
namespace {

// --- 16-bit words that saturate, as the Recommendation computes ----------------------------

int16_t Saturate(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }
int16_t Add(int32_t a, int32_t b) { return Saturate(a + b); }
int16_t Sub(int32_t a, int32_t b) { return Saturate(a - b); }
// The product in Q15: (A * B) >> 15, saturated (only -1 * -1 overflows).
int16_t Mult(int16_t a, int16_t b) { return Saturate((static_cast<int32_t>(a) * b) >> 15); }
// The magnitude the quantisers compare: E for E >= 0, -(E + 1) below.
int32_t Magnitude(int16_t e) { return e >= 0 ? e : 32767 - (e & 32767); }

// --- Tables of the Recommendation ------------------------------------------------------------

// Decision levels of the 6-bit lower-band quantiser (QUANTL), and the codes of the intervals
// for negative and positive differences.
constexpr int16_t kQ6[30] = {0,   35,  72,  110, 150, 190,  233,  276,  323,  370,  422,  473,  530,  587,  650,
                             714, 786, 858, 940, 1023, 1121, 1219, 1339, 1458, 1612, 1765, 1980, 2195, 2557, 2919};
constexpr uint8_t kCodeNegative[31] = {0,  63, 62, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
                                       18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4};
constexpr uint8_t kCodePositive[31] = {0,  61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47,
                                       46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32};
// Output levels of the lower band's inverse quantisers: 4 bits (INVQAL, the predictor's) and 6
// bits (INVQBL at 64 kbit/s), by code, already in the scale of the Q15 product with DET.
constexpr int16_t kQm4[16] = {0,     -20456, -12896, -8968, -6288, -4240, -2584, -1200,
                              20456, 12896,  8968,   6288,  4240,  2584,  1200,  0};
constexpr int16_t kQm6[64] = {
    -136,  -136,  -136,  -136,  -24808, -21904, -19008, -16704, -14984, -13512, -12280, -11192, -10232,
    -9360, -8576, -7856, -7192, -6576,  -6000,  -5456,  -4944,  -4464,  -4008,  -3576,  -3168,  -2776,
    -2400, -2032, -1688, -1360, -1040,  -728,   24808,  21904,  19008,  16704,  14984,  13512,  12280,
    11192, 10232, 9360,  8576,  7856,   7192,   6576,   6000,   5456,   4944,   4464,   4008,   3576,
    3168,  2776,  2400,  2032,  1688,   1360,   1040,   728,    432,    136,    -432,   -136};
// The higher band's inverse quantiser (INVQAH), by code.
constexpr int16_t kQm2[4] = {-7408, -1616, 7408, 1616};
// Logarithmic scale factor steps (LOGSCL by the magnitude class of the 4-bit code, LOGSCH by
// that of the 2-bit code).
constexpr uint8_t kMagnitudeOf4[16] = {0, 7, 6, 5, 4, 3, 2, 1, 7, 6, 5, 4, 3, 2, 1, 0};
constexpr int16_t kWl[8] = {-60, -30, 58, 172, 334, 538, 1198, 3042};
constexpr uint8_t kMagnitudeOf2[4] = {2, 1, 2, 1};
constexpr int16_t kWh[3] = {0, -214, 798};
// One octave of the antilogarithm (SCALEL, SCALEH).
constexpr int16_t kIlb[32] = {2048, 2093, 2139, 2186, 2233, 2282, 2332, 2383, 2435, 2489, 2543,
                              2599, 2656, 2714, 2774, 2834, 2896, 2960, 3025, 3091, 3158, 3228,
                              3298, 3371, 3444, 3520, 3597, 3676, 3756, 3838, 3922, 4008};

// --- Blocks ----------------------------------------------------------------------------------

// SCALEL / SCALEH: the linear scale factor of log scale factor NB; OCTAVES is 8 for the lower
// band and 10 for the higher.
int16_t ScaleFactor(int16_t nb, int octaves) {
  const int shift = octaves - (nb >> 11);
  const int32_t v = kIlb[(nb >> 6) & 31];
  return static_cast<int16_t>((shift >= 0 ? v >> shift : v << -shift) << 2);
}

// LOGSCL: the lower band's scale factors after the 6-bit code IL.
void AdaptLowerScale(Band& band, int il) {
  const int16_t nb = Add(Mult(band.nb, 32512), kWl[kMagnitudeOf4[il >> 2]]);
  band.nb = std::clamp<int16_t>(nb, 0, 18432);
  band.det = ScaleFactor(band.nb, 8);
}

// LOGSCH: the higher band's scale factors after the 2-bit code IH.
void AdaptHigherScale(Band& band, int ih) {
  const int16_t nb = Add(Mult(band.nb, 32512), kWh[kMagnitudeOf2[ih]]);
  band.nb = std::clamp<int16_t>(nb, 0, 22528);
  band.det = ScaleFactor(band.nb, 10);
}

// The adaptive predictor after the quantised difference D: PARREC, RECONS, UPZERO, UPPOL2,
// UPPOL1, FILTEZ, FILTEP and PREDIC, in that order.
void AdaptPredictor(Band& band, int16_t d) {
  band.d[0] = d;
  band.p[0] = Add(d, band.sz);
  band.r[0] = Add(band.s, d);

  // UPZERO: each zero coefficient leaks and moves towards agreement of the signs of the
  // differences; the differences move one place on.
  const int16_t step = d == 0 ? 0 : 128;
  const int16_t sign0 = static_cast<int16_t>(d >> 15);
  for (int i = 6; i > 0; --i) {
    const int16_t change = (band.d[i] >> 15) == sign0 ? step : static_cast<int16_t>(-step);
    band.b[i] = Add(change, Mult(band.b[i], 32640));
    band.d[i] = band.d[i - 1];
  }

  // UPPOL2, then UPPOL1 with the new second coefficient.
  const int sg0 = band.p[0] >> 15, sg1 = band.p[1] >> 15, sg2 = band.p[2] >> 15;
  int16_t wd1 = Saturate(static_cast<int32_t>(band.a[1]) << 2);
  int16_t wd2 = sg0 == sg1 ? Sub(0, wd1) : wd1;
  wd2 = static_cast<int16_t>(wd2 >> 7);
  const int16_t a2 = Add(Add(wd2, sg0 == sg2 ? 128 : -128), Mult(band.a[2], 32512));
  band.a[2] = std::clamp<int16_t>(a2, -12288, 12288);
  int16_t a1 = Add(sg0 == sg1 ? 192 : -192, Mult(band.a[1], 32640));
  const int16_t bound = Sub(15360, band.a[2]);
  if (a1 > bound)
    a1 = bound;
  else if (Add(a1, bound) < 0)
    a1 = static_cast<int16_t>(-bound);
  band.a[1] = a1;
  band.p[2] = band.p[1];
  band.p[1] = band.p[0];

  // FILTEZ, FILTEP, PREDIC.
  int16_t sz = 0;
  for (int i = 6; i > 0; --i) sz = Add(sz, Mult(Add(band.d[i], band.d[i]), band.b[i]));
  band.sz = sz;
  band.r[2] = band.r[1];
  band.r[1] = band.r[0];
  band.sp = Add(Mult(band.a[1], Add(band.r[1], band.r[1])), Mult(band.a[2], Add(band.r[2], band.r[2])));
  band.s = Add(band.sp, band.sz);
}

// The lower band after its 6-bit code IL (both coders): INVQAL, scale factor, predictor.
void UpdateLower(Band& band, int il) {
  const int16_t d = Mult(band.det, kQm4[il >> 2]);
  AdaptLowerScale(band, il);
  AdaptPredictor(band, d);
}

// The higher band after its 2-bit code IH (both coders): INVQAH, scale factor, predictor.
void UpdateHigher(Band& band, int ih) {
  const int16_t d = Mult(kQm2[ih], band.det);
  AdaptHigherScale(band, ih);
  AdaptPredictor(band, d);
}

}  // namespace

int EncodeLower(Band& band, int16_t xl) {
  const int16_t el = Sub(xl, band.s);
  const int32_t wd = Magnitude(el);
  int mil = 1;
  while (mil < 30 && Mult(static_cast<int16_t>(kQ6[mil] << 3), band.det) <= wd) ++mil;
  const int il = el < 0 ? kCodeNegative[mil] : kCodePositive[mil];
  UpdateLower(band, il);
  return il;
}

int EncodeHigher(Band& band, int16_t xh) {
  const int16_t eh = Sub(xh, band.s);
  const bool outer = Magnitude(eh) >= Mult(564 << 3, band.det);
  const int ih = eh < 0 ? (outer ? 0 : 1) : (outer ? 2 : 3);
  UpdateHigher(band, ih);
  return ih;
}

int16_t DecodeLower(Band& band, int il) {
  il &= 63;
  const int16_t rl = Add(band.s, Mult(band.det, kQm6[il]));
  UpdateLower(band, il);
  return std::clamp<int16_t>(rl, -16384, 16383);
}

int16_t DecodeHigher(Band& band, int ih) {
  ih &= 3;
  const int16_t rh = Add(band.s, Mult(kQm2[ih], band.det));
  UpdateHigher(band, ih);
  return std::clamp<int16_t>(rh, -16384, 16383);
}

}  // namespace h323::g722
