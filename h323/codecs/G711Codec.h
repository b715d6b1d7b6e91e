// G711Codec: G.711 A-law or µ-law at 64 kbit/s, one byte per sample, handled in frames of
// 10 ms (80 samples); packets of any number of samples are joined into frames by timestamp.
#pragma once

#include "h323/codecs/Codec.h"

namespace h323 {

class G711Codec : public Codec {
 public:
  enum class Law { ALaw, ULaw };

  G711Codec(Direction direction, Law law);

  unsigned SamplesPerFrame() const override { return 80; }
  unsigned BytesPerFrame() const override { return 80; }
  bool IsSampleBased() const override { return true; }
  /// The companding law.
  Law GetLaw() const { return law_; }

 protected:
  void EncodeFrame(const int16_t* samples, uint8_t* out) override;
  bool DecodeFrame(const uint8_t* data, int16_t* samples) override;

 private:
  Law law_;
};

}  // namespace h323
