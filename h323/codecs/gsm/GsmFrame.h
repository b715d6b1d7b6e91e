// GsmFrame: the parameters of one 20 ms GSM 06.10 full-rate frame and their packings: the
// plain 33 bytes (the signature 0xD in the top nibble, then the fields most significant bit
// first) and Microsoft's WAV49 form (two frames in 65 bytes, no signature, the same fields
// least significant bit first).
#pragma once

#include <array>
#include <cstdint>

namespace h323::gsm {

inline constexpr int kFrameSamples = 160;
inline constexpr int kFrameBytes = 33;
inline constexpr int kSubframes = 4;
inline constexpr int kSubframeSamples = 40;
inline constexpr int kPulses = 13;
inline constexpr int kWav49Bytes = 65;

/// The coded parameters of one frame.
struct FrameParams {
  std::array<int16_t, 8> larc{};                  // log-area ratios, coded (6,6,5,5,4,4,3,3 bits)
  std::array<int16_t, kSubframes> nc{};           // long-term lag (7 bits)
  std::array<int16_t, kSubframes> bc{};           // long-term gain (2 bits)
  std::array<int16_t, kSubframes> mc{};           // RPE grid (2 bits)
  std::array<int16_t, kSubframes> xmaxc{};        // block amplitude (6 bits)
  std::array<int16_t, kSubframes * kPulses> xmc{};  // RPE pulses (3 bits each)
};

/// Packs P into 33 bytes at OUT.
void PackFrame(const FrameParams& p, uint8_t* out);
/// Unpacks 33 bytes at IN into P; false (P untouched) when the signature is not 0xD.
bool UnpackFrame(const uint8_t* in, FrameParams& p);
/// Packs the frames FIRST and SECOND into the 65 bytes at OUT (WAV49).
void PackWav49(const FrameParams& first, const FrameParams& second, uint8_t* out);
/// Unpacks the 65 bytes at IN (WAV49) into FIRST and SECOND.
void UnpackWav49(const uint8_t* in, FrameParams& first, FrameParams& second);

}  // namespace h323::gsm
