#include "h323/codecs/g722/G722Coder.h"

#include <algorithm>
#include <cstring>

namespace h323::g722 {
namespace {

// The quadrature mirror filters' coefficients of even index; the odd ones are these reversed
// (the 24 taps are symmetric).
constexpr int32_t kQmfEven[12] = {3, -11, 12, 32, -210, 951, 3876, -805, 362, -156, 53, -11};

// The two sums of the filters over X (newest first): even taps, odd taps.
void Sums(const int16_t* x, int32_t& even, int32_t& odd) {
  even = odd = 0;
  for (int i = 0; i < 12; ++i) {
    even += kQmfEven[i] * x[2 * i];
    odd += kQmfEven[11 - i] * x[2 * i + 1];
  }
}

// Moves X on by two samples and puts OLDER and NEWER in front.
void Push(int16_t* x, int16_t older, int16_t newer) {
  std::memmove(x + 2, x, 22 * sizeof(int16_t));
  x[1] = older;
  x[0] = newer;
}

int16_t Clamp(int32_t v, int32_t lo, int32_t hi) { return static_cast<int16_t>(std::clamp(v, lo, hi)); }

}  // namespace

void Encoder::Reset() {
  std::memset(x_, 0, sizeof x_);
  lower_ = LowerBand();
  higher_ = HigherBand();
}

size_t Encoder::Encode(const int16_t* pcm, size_t samples, uint8_t* out) {
  const size_t octets = samples / 2;
  for (size_t i = 0; i < octets; ++i) {
    Push(x_, pcm[2 * i], pcm[2 * i + 1]);
    int32_t even, odd;
    Sums(x_, even, odd);
    // Band samples of 15 bits (the transmit filter's limits).
    const int16_t xl = Clamp((even + odd) >> 14, -16384, 16383);
    const int16_t xh = Clamp((even - odd) >> 14, -16384, 16383);
    const int il = EncodeLower(lower_, xl);
    const int ih = EncodeHigher(higher_, xh);
    out[i] = static_cast<uint8_t>(ih << 6 | il);
  }
  return octets;
}

void Decoder::Reset() {
  std::memset(x_, 0, sizeof x_);
  lower_ = LowerBand();
  higher_ = HigherBand();
}

size_t Decoder::Decode(const uint8_t* in, size_t octets, int16_t* pcm) {
  for (size_t i = 0; i < octets; ++i) {
    const int16_t rl = DecodeLower(lower_, in[i] & 63);
    const int16_t rh = DecodeHigher(higher_, in[i] >> 6);
    Push(x_, static_cast<int16_t>(rl + rh), static_cast<int16_t>(rl - rh));
    int32_t even, odd;
    Sums(x_, even, odd);
    // 16-bit output, held at full scale.
    pcm[2 * i] = Clamp(even >> 11, -32768, 32767);
    pcm[2 * i + 1] = Clamp(odd >> 11, -32768, 32767);
  }
  return 2 * octets;
}

}  // namespace h323::g722
