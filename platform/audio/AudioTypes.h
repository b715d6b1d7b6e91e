// AudioTypes: the plain types shared by every audio backend and by the players built on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qaudio {

/// Which way samples flow through a device.
enum class Direction { Playback, Capture };

/// Identifier of the system's default device in device lists.
constexpr int kDefaultDevice = -1;

/// Sample encodings a stream can be opened with.
enum class SampleEncoding { Pcm = 1, Float = 3 };

/// The format of an interleaved PCM stream as a WAVE file describes it.
struct PcmFormat {
  SampleEncoding encoding = SampleEncoding::Pcm;
  unsigned channels = 1;
  unsigned rate = 8000;     ///< frames per second
  unsigned bits = 16;       ///< bits per sample: 8 (unsigned), 16, 24, 32
  /// Bytes of one frame (all channels of one sampling instant).
  std::size_t FrameBytes() const { return static_cast<std::size_t>(channels) * (bits / 8); }
  /// True when the fields describe something a device can be asked for at all.
  bool IsValid() const;
};

/// The program's own format: 16-bit signed little-endian, mono, 8000 frames per second.
inline PcmFormat MonoPcm16(unsigned rate = 8000) { return PcmFormat{SampleEncoding::Pcm, 1, rate, 16}; }

/// One entry of a device list.
struct DeviceInfo {
  int id = kDefaultDevice;        ///< -1 for the system default, else 0 .. n-1 in list order
  std::string name;               ///< the name a user recognises (and the one settings store)
  std::string pcm;                ///< the backend's own identifier (an ALSA PCM name)
};

/// Volume word as the program keeps it: low 16 bits left, high 16 bits right, 0 .. 65535 each.
using VolumeWord = std::uint32_t;

/// Packs left and right 16-bit volumes into one word.
inline VolumeWord MakeVolumeWord(std::uint16_t left, std::uint16_t right) {
  return static_cast<VolumeWord>(left) | (static_cast<VolumeWord>(right) << 16);
}
/// Left volume of a word.
inline std::uint16_t VolumeLeft(VolumeWord w) { return static_cast<std::uint16_t>(w & 0xFFFF); }
/// Right volume of a word.
inline std::uint16_t VolumeRight(VolumeWord w) { return static_cast<std::uint16_t>(w >> 16); }

}  // namespace qaudio
