// GsmDecoder: GSM 06.10 full-rate decoder, one 33-byte frame into 160 samples (8 kHz, 16-bit),
// with its filter state carried from frame to frame.
#pragma once

#include <cstdint>

#include "h323/codecs/gsm/GsmFrame.h"
#include "h323/codecs/gsm/GsmLongTerm.h"
#include "h323/codecs/gsm/GsmLpc.h"
#include "h323/codecs/gsm/GsmShortTerm.h"
#include "h323/codecs/gsm/GsmVector.h"

namespace h323::gsm {

class Decoder {
 public:
  /// VECTORISED as for the encoder.
  explicit Decoder(bool vectorised = VectorPathsAvailable()) : shortTerm_(vectorised) {}
  /// Decodes the 33 bytes IN into 160 samples at OUT; false (OUT and the state untouched)
  /// when the frame lacks the 0xD signature.
  bool Decode(const uint8_t* in, int16_t* out);
  /// Decodes the frame's parameters P into 160 samples at OUT.
  void DecodeParams(const FrameParams& p, int16_t* out);

 private:
  LongTermSynthesis longTerm_;
  ShortTermSynthesis shortTerm_;
  Lars prevLarpp_{};
  int16_t msr_ = 0;  // de-emphasis state
};

}  // namespace h323::gsm
