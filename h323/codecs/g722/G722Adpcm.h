// The two sub-band ADPCM coders of G.722 at 64 kbit/s, in the fixed-point arithmetic the
// Recommendation gives for its blocks (16-bit words that saturate): the lower band quantises
// the difference to its prediction with 6 bits, the higher band with 2, and each band adapts
// its quantiser scale and its pole-zero predictor from the 4-bit (lower) or 2-bit (higher)
// code alone, so that encoder and decoder track each other.
#pragma once

#include <cstdint>

namespace h323::g722 {

/// The state of one band: the Recommendation's predictor memories and scale factor.
struct Band {
  int16_t s = 0;       ///< signal estimate (SL, SH)
  int16_t sp = 0;      ///< pole part of the estimate
  int16_t sz = 0;      ///< zero part of the estimate
  int16_t r[3] = {};   ///< reconstructed signal, now and the two before
  int16_t p[3] = {};   ///< partially reconstructed signal
  int16_t a[3] = {};   ///< pole coefficients (a[1], a[2])
  int16_t b[7] = {};   ///< zero coefficients (b[1] .. b[6])
  int16_t d[7] = {};   ///< quantised differences, now and the six before
  int16_t nb = 0;      ///< logarithmic scale factor
  int16_t det;         ///< quantiser scale factor

  explicit Band(int16_t initialDet) : det(initialDet) {}
};

/// A lower band in its initial state.
inline Band LowerBand() { return Band(32); }
/// A higher band in its initial state.
inline Band HigherBand() { return Band(8); }

/// Encodes the lower-band sample XL (15 bits): the 6-bit code, with the band adapted.
int EncodeLower(Band& band, int16_t xl);
/// Encodes the higher-band sample XH (15 bits): the 2-bit code, with the band adapted.
int EncodeHigher(Band& band, int16_t xh);
/// Decodes the 6-bit lower-band code IL (64 kbit/s): the band's sample, with the band adapted.
int16_t DecodeLower(Band& band, int il);
/// Decodes the 2-bit higher-band code IH: the band's sample, with the band adapted.
int16_t DecodeHigher(Band& band, int ih);

}  // namespace h323::g722
