#include "h323/codecs/gsm/GsmShortTerm.h"

#include "h323/codecs/gsm/GsmArith.h"
#include "h323/codecs/gsm/GsmFrame.h"

namespace h323::gsm {

namespace {

// One lattice stage over N samples at once: F holds the forward values of the stage before,
// G[0] the backward value of the sample before the segment and G[1..N] the stage before's
// backward values. Afterwards F holds this stage's forward values and NG[1..N] its backward
// values. Each sample's output depends only on the stage before, so the loop vectorises.
void AnalysisStage(int16_t r, int n, int16_t* __restrict f, const int16_t* __restrict g, int16_t* __restrict ng) {
  for (int k = 0; k < n; ++k) {
    const int32_t fk = f[k], gk = g[k];
    ng[k + 1] = Sat16(gk + ((r * fk + 16384) >> 15));
    f[k] = Sat16(fk + ((r * gk + 16384) >> 15));
  }
}

}  // namespace

void ShortTermAnalysis::Filter(const Lars& prev, const Lars& cur, int16_t* s) {
  int16_t bufA[kFrameSamples + 1], bufB[kFrameSamples + 1];
  for (int seg = 0; seg < 4; ++seg) {
    const Lars rp = InterpolatedReflection(prev, cur, seg);
    const int n = kLarSegments[seg].count;
    int16_t* f = s + kLarSegments[seg].start;
    int16_t* g = bufA;
    int16_t* ng = bufB;
    for (int k = 0; k < n; ++k) g[k + 1] = f[k];
    for (int i = 0; i < 8; ++i) {
      g[0] = u_[i];
      u_[i] = g[n];  // this stage's input of the segment's last sample, for the next segment
      AnalysisStage(rp[i], n, f, g, ng);
      std::swap(g, ng);
    }
  }
}

void ShortTermSynthesis::Filter(const Lars& prev, const Lars& cur, const int16_t* wt, int16_t* out) {
  int32_t v[9];
  for (int i = 0; i < 9; ++i) v[i] = v_[i];
  for (int seg = 0; seg < 4; ++seg) {
    const Lars rp = InterpolatedReflection(prev, cur, seg);
    int32_t r[8];
    for (int i = 0; i < 8; ++i) r[i] = rp[i];
    const int end = kLarSegments[seg].start + kLarSegments[seg].count;
    for (int k = kLarSegments[seg].start; k < end; ++k) {
      int32_t sri = wt[k];
#pragma GCC unroll 8
      for (int i = 7; i >= 0; --i) {
        sri = Sat16(sri - ((r[i] * v[i] + 16384) >> 15));
        v[i + 1] = Sat16(v[i] + ((r[i] * sri + 16384) >> 15));
      }
      v[0] = sri;
      out[k] = static_cast<int16_t>(sri);
    }
  }
  for (int i = 0; i < 9; ++i) v_[i] = static_cast<int16_t>(v[i]);
}

}  // namespace h323::gsm
