#include "h323/codecs/g722/G722Codec.h"

namespace h323 {

G722Codec::G722Codec(Direction direction) : Codec(direction, "G.722-64k{sw}", kSampleRate) {}

void G722Codec::EncodeFrame(const int16_t* samples, uint8_t* out) {
  encoder_.Encode(samples, SamplesPerFrame(), out);
}

bool G722Codec::DecodeFrame(const uint8_t* data, int16_t* samples) {
  // Every octet is a valid G.722 code.
  decoder_.Decode(data, BytesPerFrame(), samples);
  return true;
}

}  // namespace h323
