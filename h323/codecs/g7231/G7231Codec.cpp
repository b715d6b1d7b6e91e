#include "h323/codecs/g7231/G7231Codec.h"

#include <algorithm>
#include <cstring>

#include "h323/codecs/g7231/AvCodecLoader.h"
#include "platform/Trace.h"

namespace h323 {

unsigned G7231Codec::FrameBytes(uint8_t first) {
  static constexpr unsigned kBytes[4] = {24, 20, 4, 1};
  return kBytes[first & 3];
}

G7231Codec::G7231Codec(Direction direction) : Codec(direction, "G.723.1{sw}", 8000) {
  std::string why;
  api_ = avcodec::Load(&why);
  if (api_ == nullptr) return;
  const bool encoder = direction == Direction::Encoder;
  const AVCodec* codec = encoder ? api_->findEncoder(AV_CODEC_ID_G723_1) : api_->findDecoder(AV_CODEC_ID_G723_1);
  AVCodecContext* ctx = codec ? api_->allocContext(codec) : nullptr;
  if (ctx == nullptr) {
    QTRACE(1, "MEDIA", "G.723.1: libavcodec has no " << (encoder ? "encoder" : "decoder"));
    return;
  }
  ctx->sample_rate = 8000;
  api_->channelLayoutDefault(&ctx->ch_layout, 1);
  if (encoder) {
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    ctx->bit_rate = 6300;
  }
  if (api_->open(ctx, codec, nullptr) < 0) {
    QTRACE(1, "MEDIA", "G.723.1: the " << (encoder ? "encoder" : "decoder") << " does not open");
    api_->freeContext(&ctx);
    return;
  }
  frame_ = api_->frameAlloc();
  packet_ = api_->packetAlloc();
  if (frame_ == nullptr || packet_ == nullptr) {
    api_->freeContext(&ctx);
    return;
  }
  context_ = ctx;
}

G7231Codec::~G7231Codec() {
  if (api_ == nullptr) return;
  if (context_) api_->freeContext(&context_);
  if (frame_) api_->frameFree(&frame_);
  if (packet_) api_->packetFree(&packet_);
}

unsigned G7231Codec::FrameBytesAt(const uint8_t* data, size_t available) const {
  if (available == 0) return 0;
  return FrameBytes(data[0]);
}

void G7231Codec::EncodeFrame(const int16_t* samples, uint8_t* out) {
  std::memset(out, 0, kFrameBytes);
  if (context_ == nullptr) {
    out[0] = 2;  // a silence description: nothing to say
    return;
  }
  frame_->nb_samples = static_cast<int>(SamplesPerFrame());
  frame_->format = AV_SAMPLE_FMT_S16;
  frame_->sample_rate = 8000;
  api_->channelLayoutDefault(&frame_->ch_layout, 1);
  bool ok = api_->frameGetBuffer(frame_, 0) >= 0;
  if (ok) {
    std::memcpy(frame_->data[0], samples, SamplesPerFrame() * sizeof(int16_t));
    ok = api_->sendFrame(context_, frame_) >= 0;
  }
  api_->frameUnref(frame_);
  if (ok && api_->receivePacket(context_, packet_) >= 0) {
    std::memcpy(out, packet_->data, std::min<size_t>(kFrameBytes, static_cast<size_t>(packet_->size)));
    api_->packetUnref(packet_);
    return;
  }
  QTRACE(2, "MEDIA", "G.723.1: a frame could not be encoded");
  out[0] = 2;
}

bool G7231Codec::DecodeFrame(const uint8_t* data, int16_t* samples) {
  if (context_ == nullptr) return false;
  // The octets of the frame only (a shorter frame sits in a slot of the longest one's size).
  packet_->data = const_cast<uint8_t*>(data);
  packet_->size = static_cast<int>(FrameBytes(data[0]));
  const bool sent = api_->sendPacket(context_, packet_) >= 0;
  packet_->data = nullptr;
  packet_->size = 0;
  if (!sent || api_->receiveFrame(context_, frame_) < 0) return false;
  // 16-bit samples (one channel: packed and planar are the same).
  const bool ok = (frame_->format == AV_SAMPLE_FMT_S16 || frame_->format == AV_SAMPLE_FMT_S16P) &&
                  frame_->nb_samples == static_cast<int>(SamplesPerFrame());
  if (ok) std::memcpy(samples, frame_->data[0], SamplesPerFrame() * sizeof(int16_t));
  api_->frameUnref(frame_);
  return ok;
}

}  // namespace h323
