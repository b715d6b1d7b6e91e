// GsmLongTerm: the long-term (pitch) prediction of each 40-sample subframe. The encoder finds
// the lag (40..120) and coded gain that best predict the subframe's short-term residual from
// the reconstructed residual of the 120 samples before it, and subtracts that prediction; the
// decoder adds it back.
#pragma once

#include <array>
#include <cstdint>

#include "h323/codecs/gsm/GsmFrame.h"

namespace h323::gsm {

inline constexpr int kMinLag = 40;
inline constexpr int kMaxLag = 120;

/// The lag NC and coded gain BC for the subframe residual D[0..39], from the reconstructed
/// residual DP[-120..-1]. VECTORISED takes the SSE2 correlations where the build has them.
void FindLtpParameters(const int16_t* d, const int16_t* dp, int16_t& nc, int16_t& bc, bool vectorised);

/// The prediction DPP[0..39] with lag NC and coded gain BC from DP[-120..-1], and the
/// remaining error E[k] = D[k] - DPP[k].
void LtpAnalysisFilter(int16_t bc, int16_t nc, const int16_t* dp, const int16_t* d, int16_t* dpp, int16_t* e);

/// The decoder's long-term synthesis filter with its 120 samples of past residual.
class LongTermSynthesis {
 public:
  /// The subframe's reconstructed residual DRP[0..39] from the RPE signal ERP, lag NCR (an
  /// invalid lag repeats the last valid one) and coded gain BCR.
  void Filter(int16_t ncr, int16_t bcr, const int16_t* erp, int16_t* drp);

 private:
  std::array<int16_t, kMaxLag> past_{};
  int16_t nrp_ = kMinLag;
};

}  // namespace h323::gsm
