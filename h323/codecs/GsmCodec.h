// GsmCodec: GSM 06.10 full rate (our own coder in h323/codecs/gsm), in its plain form (33-byte
// frames of 160 samples) or in the WAV49 form of Microsoft's GSM (65-byte frames of 320
// samples: two GSM frames packed together).
#pragma once

#include <memory>

#include "h323/codecs/Codec.h"

namespace h323 {

namespace gsm {
class Encoder;
class Decoder;
}  // namespace gsm

class GsmCodec : public Codec {
 public:
  enum class Framing { Standard, Wav49 };

  GsmCodec(Direction direction, Framing framing);
  ~GsmCodec() override;

  unsigned SamplesPerFrame() const override { return framing_ == Framing::Standard ? 160 : 320; }
  unsigned BytesPerFrame() const override { return framing_ == Framing::Standard ? 33 : 65; }
  /// The framing in use.
  Framing GetFraming() const { return framing_; }

 protected:
  void EncodeFrame(const int16_t* samples, uint8_t* out) override;
  bool DecodeFrame(const uint8_t* data, int16_t* samples) override;

 private:
  Framing framing_;
  std::unique_ptr<gsm::Encoder> encoder_;  // an encoder's
  std::unique_ptr<gsm::Decoder> decoder_;  // a decoder's
};

}  // namespace h323
