#include "h323/codecs/g7231/AvCodecLoader.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/Trace.h"

namespace h323::avcodec {
namespace {

#define QUORVEL_STR2(x) #x
#define QUORVEL_STR(x) QUORVEL_STR2(x)
constexpr const char* kCodecLibrary = "libavcodec.so." QUORVEL_STR(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kUtilLibrary = "libavutil.so." QUORVEL_STR(LIBAVUTIL_VERSION_MAJOR);

struct Loader {
  Api api{};
  bool ok = false;
  std::string why;
};

template <typename F>
bool Resolve(void* lib, const char* name, F& fn, std::string& why) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  if (fn == nullptr && why.empty()) why = std::string("no ") + name;
  return fn != nullptr;
}

Loader& Instance() {
  static Loader loader;
  static std::once_flag once;
  std::call_once(once, [] {
    // Kept for the life of the process: calls may come and go.
    void* util = dlopen(kUtilLibrary, RTLD_NOW | RTLD_LOCAL);
    void* codec = util ? dlopen(kCodecLibrary, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (codec == nullptr) {
      const char* error = dlerror();
      loader.why = error ? error : "cannot load libavcodec";
      QTRACE(1, "MEDIA", "G.723.1: " << loader.why);
      return;
    }
    Api& a = loader.api;
    std::string& why = loader.why;
    bool ok = Resolve(codec, "avcodec_find_encoder", a.findEncoder, why) &
              Resolve(codec, "avcodec_find_decoder", a.findDecoder, why) &
              Resolve(codec, "avcodec_alloc_context3", a.allocContext, why) &
              Resolve(codec, "avcodec_open2", a.open, why) &
              Resolve(codec, "avcodec_free_context", a.freeContext, why) &
              Resolve(codec, "avcodec_send_packet", a.sendPacket, why) &
              Resolve(codec, "avcodec_receive_frame", a.receiveFrame, why) &
              Resolve(codec, "avcodec_send_frame", a.sendFrame, why) &
              Resolve(codec, "avcodec_receive_packet", a.receivePacket, why) &
              Resolve(codec, "av_packet_alloc", a.packetAlloc, why) &
              Resolve(codec, "av_packet_free", a.packetFree, why) &
              Resolve(codec, "av_packet_unref", a.packetUnref, why) &
              Resolve(util, "av_frame_alloc", a.frameAlloc, why) & Resolve(util, "av_frame_free", a.frameFree, why) &
              Resolve(util, "av_frame_get_buffer", a.frameGetBuffer, why) &
              Resolve(util, "av_frame_unref", a.frameUnref, why) &
              Resolve(util, "av_channel_layout_default", a.channelLayoutDefault, why) &
              Resolve(util, "av_opt_set_int", a.optSetInt, why);
    if (!ok) {
      QTRACE(1, "MEDIA", "G.723.1: " << kCodecLibrary << ": " << why);
      return;
    }
    loader.ok = true;
    QTRACE(3, "MEDIA", "G.723.1: " << kCodecLibrary << " loaded");
  });
  return loader;
}

}  // namespace

const Api* Load(std::string* why) {
  Loader& l = Instance();
  if (!l.ok && why) *why = l.why;
  return l.ok ? &l.api : nullptr;
}

bool Loaded() {
  // Only asks: loads nothing.
  void* lib = dlopen(kCodecLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (lib) dlclose(lib);
  return lib != nullptr;
}

}  // namespace h323::avcodec
