// GsmEncoder: GSM 06.10 full-rate encoder, 160 samples (8 kHz, 16-bit) into one 33-byte frame,
// with its filter state carried from frame to frame.
#pragma once

#include <array>
#include <cstdint>

#include "h323/codecs/gsm/GsmFrame.h"
#include "h323/codecs/gsm/GsmLongTerm.h"
#include "h323/codecs/gsm/GsmLpc.h"
#include "h323/codecs/gsm/GsmShortTerm.h"
#include "h323/codecs/gsm/GsmVector.h"

namespace h323::gsm {

class Encoder {
 public:
  /// VECTORISED takes the SSSE3 paths (the default where the CPU has them); both paths give
  /// the same frames.
  explicit Encoder(bool vectorised = VectorPathsAvailable()) : shortTerm_(vectorised), vectorised_(vectorised) {}
  /// Codes the 160 samples IN into the 33 bytes at OUT.
  void Encode(const int16_t* in, uint8_t* out);
  /// Codes the 160 samples IN into the frame's parameters.
  FrameParams EncodeParams(const int16_t* in);

 private:
  // Downscaling, offset compensation and pre-emphasis of IN into S.
  void Preprocess(const int16_t* in, int16_t* s);

  int16_t z1_ = 0;   // offset compensation: last input
  int32_t lz2_ = 0;  // offset compensation: filter state
  int16_t mp_ = 0;   // pre-emphasis: last sample
  Lars prevLarpp_{};
  ShortTermAnalysis shortTerm_;
  // The reconstructed short-term residual: 120 past samples, then the current subframe.
  std::array<int16_t, kMaxLag + kSubframeSamples> dp_{};
  bool vectorised_;
};

}  // namespace h323::gsm
