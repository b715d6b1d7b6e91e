// AvCodecLoader: the few functions of libavcodec and libavutil the G.723.1 codec calls, loaded
// with dlopen the first time a call uses the codec, so that an endpoint that never does maps
// neither library. The libraries are the ones whose headers the program was built with (their
// major version in the file name).
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace h323::avcodec {

/// The functions, resolved.
struct Api {
  const AVCodec* (*findEncoder)(enum AVCodecID);
  const AVCodec* (*findDecoder)(enum AVCodecID);
  AVCodecContext* (*allocContext)(const AVCodec*);
  int (*open)(AVCodecContext*, const AVCodec*, AVDictionary**);
  void (*freeContext)(AVCodecContext**);
  int (*sendPacket)(AVCodecContext*, const AVPacket*);
  int (*receiveFrame)(AVCodecContext*, AVFrame*);
  int (*sendFrame)(AVCodecContext*, const AVFrame*);
  int (*receivePacket)(AVCodecContext*, AVPacket*);
  AVPacket* (*packetAlloc)();
  void (*packetFree)(AVPacket**);
  void (*packetUnref)(AVPacket*);
  AVFrame* (*frameAlloc)();
  void (*frameFree)(AVFrame**);
  int (*frameGetBuffer)(AVFrame*, int);
  void (*frameUnref)(AVFrame*);
  void (*channelLayoutDefault)(AVChannelLayout*, int);
  int (*optSetInt)(void*, const char*, int64_t, int);
};

/// The API, loading the libraries on the first call (thread-safe); null when they cannot be
/// loaded (WHY, when given, says why; traced once).
const Api* Load(std::string* why = nullptr);

/// True once the libraries were loaded in this process.
bool Loaded();

}  // namespace h323::avcodec
