#include "h323/codecs/G711Codec.h"

#include "h323/codecs/G711.h"

namespace h323 {

G711Codec::G711Codec(Direction direction, Law law)
    : Codec(direction, law == Law::ALaw ? "G.711-ALaw-64k{sw}" : "G.711-uLaw-64k{sw}"), law_(law) {}

void G711Codec::EncodeFrame(const int16_t* samples, uint8_t* out) {
  if (law_ == Law::ALaw) {
    for (unsigned i = 0; i < 80; ++i) out[i] = g711::LinearToALaw(samples[i]);
  } else {
    for (unsigned i = 0; i < 80; ++i) out[i] = g711::LinearToULaw(samples[i]);
  }
}

bool G711Codec::DecodeFrame(const uint8_t* data, int16_t* samples) {
  if (law_ == Law::ALaw) {
    for (unsigned i = 0; i < 80; ++i) samples[i] = g711::ALawToLinear(data[i]);
  } else {
    for (unsigned i = 0; i < 80; ++i) samples[i] = g711::ULawToLinear(data[i]);
  }
  return true;
}

}  // namespace h323
