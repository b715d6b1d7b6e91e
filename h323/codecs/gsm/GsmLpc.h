// GsmLpc: the short-term (LPC) parameters of a frame. The encoder's side finds eight
// reflection coefficients from the frame's autocorrelation (Schur recursion) and codes them as
// log-area ratios; both sides decode the coded ratios and interpolate them between frames into
// the reflection coefficients of the lattice filters.
#pragma once

#include <array>
#include <cstdint>

namespace h323::gsm {

using Lars = std::array<int16_t, 8>;

/// Analyses the 160 preprocessed samples S and gives the coded log-area ratios LARC. S is
/// scaled down and back up in place as the fixed-point analysis does (losing low bits of loud
/// frames): the short-term analysis filter works on that S.
void AnalyseLpc(int16_t* s, Lars& larc);

/// The decoded log-area ratios of the coded LARC.
Lars DecodeLars(const Lars& larc);

/// The four interpolation segments of a frame: first sample and sample count.
struct LarSegment {
  int start;
  int count;
};
inline constexpr LarSegment kLarSegments[4] = {{0, 13}, {13, 14}, {27, 13}, {40, 120}};

/// The reflection coefficients for segment SEG (0..3) between the previous frame's decoded
/// ratios PREV and this frame's CUR.
Lars InterpolatedReflection(const Lars& prev, const Lars& cur, int seg);

}  // namespace h323::gsm
