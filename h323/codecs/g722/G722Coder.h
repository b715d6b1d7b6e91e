// G.722 at 64 kbit/s: 16000 samples a second of 16-bit audio, two samples to one octet. The
// transmit quadrature mirror filter splits each pair of samples into a lower and a higher
// band sample for the sub-band ADPCM coders (G722Adpcm.h); the receive filter joins the decoded
// bands again. The codec's linear samples are 14 bits: full scale of the 16-bit samples is
// full scale of the codec, the filters hold their band samples to 15 bits and their output to
// 16 bits, so loud sound clips and never wraps around.
#pragma once

#include <cstddef>
#include <cstdint>

#include "h323/codecs/g722/G722Adpcm.h"

namespace h323::g722 {

class Encoder {
 public:
  Encoder() { Reset(); }
  /// Back to the initial state.
  void Reset();
  /// Encodes SAMPLES (an even count) of PCM into SAMPLES / 2 octets at OUT; returns them.
  size_t Encode(const int16_t* pcm, size_t samples, uint8_t* out);

 private:
  int16_t x_[24];  // the filter's input, newest first
  Band lower_ = LowerBand(), higher_ = HigherBand();
};

class Decoder {
 public:
  Decoder() { Reset(); }
  /// Back to the initial state.
  void Reset();
  /// Decodes OCTETS octets of IN into 2 * OCTETS samples at PCM; returns them.
  size_t Decode(const uint8_t* in, size_t octets, int16_t* pcm);

 private:
  int16_t x_[24];  // the filter's input (band sums and differences), newest first
  Band lower_ = LowerBand(), higher_ = HigherBand();
};

}  // namespace h323::g722
