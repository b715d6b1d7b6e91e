// libavcodec as an independent reference for the codec tests: its encoders and decoders run
// over whole signals, packet by packet as RTP would carry them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace mediatest::lavc {

/// PCM (mono, RATE samples a second) encoded by libavcodec's encoder ID at BITRATE (0: its
/// default), one packet per frame of the encoder's size; empty when the encoder is missing.
inline std::vector<std::vector<uint8_t>> EncodePackets(AVCodecID id, const std::vector<int16_t>& pcm, int rate,
                                                       int64_t bitRate = 0) {
  std::vector<std::vector<uint8_t>> packets;
  const AVCodec* codec = avcodec_find_encoder(id);
  if (codec == nullptr) return packets;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = rate;
  ctx->sample_fmt = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&ctx->ch_layout, 1);
  if (bitRate > 0) ctx->bit_rate = bitRate;
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return packets;
  }
  const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 320;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  for (size_t at = 0; at + frameSize <= pcm.size(); at += frameSize) {
    frame->nb_samples = frameSize;
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = rate;
    av_channel_layout_default(&frame->ch_layout, 1);
    if (av_frame_get_buffer(frame, 0) < 0) break;
    std::memcpy(frame->data[0], &pcm[at], frameSize * sizeof(int16_t));
    avcodec_send_frame(ctx, frame);
    av_frame_unref(frame);
    while (avcodec_receive_packet(ctx, packet) == 0) {
      packets.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return packets;
}

/// The packets joined.
inline std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<uint8_t> all;
  for (const auto& p : packets) all.insert(all.end(), p.begin(), p.end());
  return all;
}

/// PACKETS decoded by libavcodec's decoder ID (mono, RATE samples a second); POSTFILTER
/// switches the decoder's postfilter where it has one.
inline std::vector<int16_t> DecodePackets(AVCodecID id, const std::vector<std::vector<uint8_t>>& packets, int rate,
                                          bool postfilter = true) {
  std::vector<int16_t> pcm;
  const AVCodec* codec = avcodec_find_decoder(id);
  if (codec == nullptr) return pcm;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = rate;
  av_channel_layout_default(&ctx->ch_layout, 1);
  if (!postfilter) av_opt_set_int(ctx->priv_data, "postfilter", 0, 0);
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return pcm;
  }
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  for (const auto& p : packets) {
    if (av_new_packet(packet, static_cast<int>(p.size())) < 0) break;
    std::memcpy(packet->data, p.data(), p.size());
    avcodec_send_packet(ctx, packet);
    av_packet_unref(packet);
    while (avcodec_receive_frame(ctx, frame) == 0) {
      const auto* s = reinterpret_cast<const int16_t*>(frame->data[0]);
      if (frame->format == AV_SAMPLE_FMT_S16 || frame->format == AV_SAMPLE_FMT_S16P)
        pcm.insert(pcm.end(), s, s + frame->nb_samples);  // one channel
      av_frame_unref(frame);
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return pcm;
}

/// DATA cut into packets of PACKETBYTES.
inline std::vector<std::vector<uint8_t>> Packets(const std::vector<uint8_t>& data, size_t packetBytes) {
  std::vector<std::vector<uint8_t>> packets;
  for (size_t at = 0; at + packetBytes <= data.size(); at += packetBytes)
    packets.emplace_back(data.begin() + at, data.begin() + at + packetBytes);
  return packets;
}

}  // namespace mediatest::lavc
