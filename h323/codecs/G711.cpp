#include "h323/codecs/G711.h"

#include <array>

namespace h323::g711 {
namespace {

// Encoding works on the top 13 (A-law) or 14 (µ-law) bits of the sample; the tables hold the
// code of every such value, built once from the segment rules of G.711.
uint8_t EncodeALawSlow(int value13) {  // value13: -4096 .. 4095
  uint8_t mask;
  int v = value13;
  if (v >= 0) {
    mask = 0xD5;
  } else {
    mask = 0x55;
    v = -v - 1;
  }
  int seg = 0;
  for (int limit = 32; seg < 8 && v >= limit; limit <<= 1) ++seg;
  uint8_t code;
  if (seg >= 8) {
    code = 0x7F;
  } else {
    code = static_cast<uint8_t>(seg << 4);
    code |= static_cast<uint8_t>(seg < 2 ? (v >> 1) & 0x0F : (v >> seg) & 0x0F);
  }
  return static_cast<uint8_t>(code ^ mask);
}

int16_t DecodeALawSlow(uint8_t code) {
  int a = code ^ 0x55;
  int t = (a & 0x0F) << 4;
  int seg = (a & 0x70) >> 4;
  if (seg == 0) {
    t += 8;
  } else {
    t += 0x108;
    if (seg > 1) t <<= seg - 1;
  }
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

constexpr int kULawBias = 0x84;
constexpr int kULawClip = 8159;

uint8_t EncodeULawSlow(int value14) {  // value14: -8192 .. 8191
  int v = value14;
  uint8_t mask;
  if (v < 0) {
    v = -v;
    mask = 0x7F;
  } else {
    mask = 0xFF;
  }
  if (v > kULawClip) v = kULawClip;
  v += kULawBias >> 2;
  int seg = 0;
  for (int limit = 0x3F; seg < 8 && v > limit; limit = (limit << 1) | 1) ++seg;
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  uint8_t code = static_cast<uint8_t>((seg << 4) | ((v >> (seg + 1)) & 0x0F));
  return static_cast<uint8_t>(code ^ mask);
}

int16_t DecodeULawSlow(uint8_t code) {
  int u = ~code & 0xFF;
  int t = ((u & 0x0F) << 3) + kULawBias;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) ? (kULawBias - t) : (t - kULawBias));
}

struct Tables {
  std::array<uint8_t, 8192> alawEnc{};
  std::array<uint8_t, 16384> ulawEnc{};
  std::array<int16_t, 256> alawDec{};
  std::array<int16_t, 256> ulawDec{};
  Tables() {
    for (int i = 0; i < 8192; ++i) alawEnc[i] = EncodeALawSlow(i - 4096);
    for (int i = 0; i < 16384; ++i) ulawEnc[i] = EncodeULawSlow(i - 8192);
    for (int i = 0; i < 256; ++i) {
      alawDec[i] = DecodeALawSlow(static_cast<uint8_t>(i));
      ulawDec[i] = DecodeULawSlow(static_cast<uint8_t>(i));
    }
  }
};

const Tables& T() {
  static const Tables tables;
  return tables;
}

}  // namespace

uint8_t LinearToALaw(int16_t sample) { return T().alawEnc[static_cast<unsigned>((sample >> 3) + 4096)]; }
int16_t ALawToLinear(uint8_t code) { return T().alawDec[code]; }
uint8_t LinearToULaw(int16_t sample) { return T().ulawEnc[static_cast<unsigned>((sample >> 2) + 8192)]; }
int16_t ULawToLinear(uint8_t code) { return T().ulawDec[code]; }

}  // namespace h323::g711
