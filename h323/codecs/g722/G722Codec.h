// G722Codec: G.722 wideband audio at 64 kbit/s (our coder, G722Coder.h): 16000 samples per
// second, handled in frames of 10 ms (160 samples, 80 bytes). Its RTP timestamp runs at 8000
// per second, half the sampling rate: one frame spans 80 timestamp units, one per octet, so
// packets of any number of octets can be taken apart and joined into frames.
#pragma once

#include "h323/codecs/Codec.h"
#include "h323/codecs/g722/G722Coder.h"

namespace h323 {

class G722Codec : public Codec {
 public:
  /// Samples per second of G.722 audio.
  static constexpr unsigned kSampleRate = 16000;

  explicit G722Codec(Direction direction);

  unsigned SamplesPerFrame() const override { return 160; }
  unsigned BytesPerFrame() const override { return 80; }
  unsigned TimestampUnitsPerFrame() const override { return 80; }
  bool IsSampleBased() const override { return true; }

 protected:
  void EncodeFrame(const int16_t* samples, uint8_t* out) override;
  bool DecodeFrame(const uint8_t* data, int16_t* samples) override;

 private:
  g722::Encoder encoder_;
  g722::Decoder decoder_;
};

}  // namespace h323
