// G7231Codec: G.723.1 through libavcodec (loaded when a call first uses it, AvCodecLoader.h):
// 30 ms frames of 240 samples at 8000 a second. The encoder sends 6.3 kbit/s frames of 24
// octets; the decoder takes both rates (24 octets at 6.3, 20 at 5.3 kbit/s) and the 4-octet
// silence description frames, each frame's size given by the two low bits of its first octet.
#pragma once

#include <string>

#include "h323/codecs/Codec.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace h323 {

namespace avcodec {
struct Api;
}

class G7231Codec : public Codec {
 public:
  /// Octets of the largest frame (6.3 kbit/s).
  static constexpr unsigned kFrameBytes = 24;
  /// Octets of the frame whose first octet is FIRST: 24, 20, 4 (silence description) or 1
  /// (not transmitted).
  static unsigned FrameBytes(uint8_t first);

  explicit G7231Codec(Direction direction);
  ~G7231Codec() override;

  unsigned SamplesPerFrame() const override { return 240; }
  unsigned BytesPerFrame() const override { return kFrameBytes; }
  unsigned FrameBytesAt(const uint8_t* data, size_t available) const override;
  bool HasVariableFrames() const override { return true; }
  /// False when libavcodec could not be loaded or set up (the codec then sends silence
  /// description frames and plays silence).
  bool IsWorking() const { return context_ != nullptr; }

 protected:
  void EncodeFrame(const int16_t* samples, uint8_t* out) override;
  bool DecodeFrame(const uint8_t* data, int16_t* samples) override;

 private:
  const avcodec::Api* api_ = nullptr;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

}  // namespace h323
