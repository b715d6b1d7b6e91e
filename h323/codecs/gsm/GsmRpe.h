// GsmRpe: regular-pulse excitation coding of a subframe's long-term error. The encoder
// weights the 40 samples, keeps the strongest of four decimated grids (13 pulses every third
// sample) and codes it as a block amplitude and 3-bit pulses (APCM); both sides rebuild the
// 40-sample excitation from the coded values.
#pragma once

#include <cstdint>

namespace h323::gsm {

/// Codes the 40-sample error E into XMAXC, MC and XMC[0..12], and replaces E with the
/// excitation the decoder will rebuild from them. VECTORISED takes the SSE2 weighting filter
/// where the build has it.
void RpeEncode(int16_t* e, int16_t& xmaxc, int16_t& mc, int16_t* xmc, bool vectorised);

/// The 40-sample excitation ERP of XMAXC (0..63), MC (0..3) and XMC[0..12] (0..7 each).
void RpeDecode(int16_t xmaxc, int16_t mc, const int16_t* xmc, int16_t* erp);

}  // namespace h323::gsm
