// GsmShortTerm: the eight-stage lattice filters of the short-term prediction. The encoder's
// analysis filter turns the frame into its short-term residual; the decoder's synthesis filter
// turns the residual back into speech. Both carry their lattice state from frame to frame and
// take the interpolated reflection coefficients of each of a frame's four segments.
#pragma once

#include <array>
#include <cstdint>

#include "h323/codecs/gsm/GsmLpc.h"

namespace h323::gsm {

class ShortTermAnalysis {
 public:
  /// VECTORISED takes the SSSE3 path (only where VectorPathsAvailable()).
  explicit ShortTermAnalysis(bool vectorised) : vectorised_(vectorised) {}
  /// Filters the 160 samples S in place into the residual, with PREV and CUR the previous and
  /// this frame's decoded log-area ratios.
  void Filter(const Lars& prev, const Lars& cur, int16_t* s);

 private:
  std::array<int16_t, 8> u_{};
  [[maybe_unused]] bool vectorised_;  // unused where there are no vector paths
};

class ShortTermSynthesis {
 public:
  /// VECTORISED as above.
  explicit ShortTermSynthesis(bool vectorised) : vectorised_(vectorised) {}
  /// Filters the 160 residual samples WT into OUT, with PREV and CUR as above.
  void Filter(const Lars& prev, const Lars& cur, const int16_t* wt, int16_t* out);

 private:
  // Filter for one segment of samples with reflection coefficients RP.
  void FilterPlain(const Lars& rp, const int16_t* wt, int16_t* out, int n);
  void FilterSsse3(const Lars& rp, const int16_t* wt, int16_t* out, int n);

  std::array<int16_t, 8> v_{};
  bool vectorised_;
};

}  // namespace h323::gsm
