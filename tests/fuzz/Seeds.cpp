// h323_fuzz_seeds DIR: writes the seed corpora of the H.323 fuzz targets (from the samples)
// into DIR/ras, DIR/uuie, DIR/h245, DIR/q931 and DIR/tpkt.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Samples.h"
#include "h323/q931/Q931Message.h"
#include "h323/tpkt/Tpkt.h"

namespace {

bool write(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: h323_fuzz_seeds DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  ::mkdir(dir.c_str(), 0755);
  for (const char* sub : {"ras", "uuie", "h245", "q931", "tpkt"}) ::mkdir((dir + "/" + sub).c_str(), 0755);
  std::vector<uint8_t> stream{7};  // piece size selector, then a stream of frames
  bool ok = true;
  for (const h323pdu::Sample& s : h323pdu::allSamples()) {
    switch (s.kind) {
      case h323pdu::SampleKind::Ras:
        ok &= write(dir + "/ras/" + s.name, s.bytes);
        break;
      case h323pdu::SampleKind::H245:
        ok &= write(dir + "/h245/" + s.name, s.bytes);
        break;
      case h323pdu::SampleKind::Q931: {
        ok &= write(dir + "/q931/" + s.name, s.bytes);
        h323::q931::Message msg;
        if (msg.decode(s.bytes) && msg.userUser()) ok &= write(dir + "/uuie/" + s.name, *msg.userUser());
        std::vector<uint8_t> one{3};
        h323::tpkt::appendFrame(s.bytes.data(), s.bytes.size(), one);
        ok &= write(dir + "/tpkt/" + s.name, one);
        h323::tpkt::appendFrame(s.bytes.data(), s.bytes.size(), stream);
        break;
      }
    }
  }
  ok &= write(dir + "/tpkt/stream", stream);
  return ok ? 0 : 1;
}
