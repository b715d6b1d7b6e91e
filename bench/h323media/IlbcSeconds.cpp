// ilbc_seconds MS N [encode|decode] [FILE]: encodes or decodes N seconds of speech in the iLBC
// mode of MS milliseconds (20 or 30), for counting instructions per second of audio under
// callgrind:
//   valgrind --tool=callgrind ilbc_seconds 20 0 encode      (start-up only)
//   valgrind --tool=callgrind ilbc_seconds 20 50 encode
//   instructions per second of audio = (Ir(50) - Ir(0)) / 50
// The speech is the benchmarks' synthetic one second, or FILE (raw 16-bit mono 8 kHz samples,
// such as espeak-ng's output without its header), repeated. The decoder's frames are encoded
// before the count starts (the same work at N = 0). Exits 1 on a frame that does not decode.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "h323/codecs/ilbc/IlbcDecoder.h"
#include "h323/codecs/ilbc/IlbcEncoder.h"
#include "tests/h323media/Signals.h"
#include "tests/h323media/WaveFiles.h"

int main(int argc, char** argv) {
  const int ms = argc > 1 ? std::atoi(argv[1]) : 20;
  const long seconds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 10;
  const bool encode = argc <= 3 || std::strcmp(argv[3], "decode") != 0;
  const std::vector<int16_t> speech = argc > 4 ? mediatest::ReadRaw(argv[4]) : mediatest::SpeechLike(8000);
  h323::ilbc::Encoder enc(ms);
  h323::ilbc::Decoder dec(ms);
  const int block = enc.GetMode().blockLength, bytes = enc.GetMode().bytes;
  const int count = static_cast<int>(speech.size()) / block;
  if (count == 0) {
    std::fprintf(stderr, "no speech\n");
    return 1;
  }
  std::vector<uint8_t> frames(static_cast<size_t>(count * bytes));
  if (!encode)
    for (int f = 0; f < count; ++f) enc.Encode(speech.data() + f * block, frames.data() + f * bytes);
  std::vector<int16_t> out(static_cast<size_t>(block));
  const long total = seconds * 1000 / ms;
  uint32_t check = 2166136261u;  // FNV-1a of the frames or samples
  for (long i = 0; i < total; ++i) {
    const int f = static_cast<int>(i % count);
    if (encode) {
      enc.Encode(speech.data() + f * block, frames.data() + f * bytes);
      for (int b = 0; b < bytes; ++b) check = (check ^ frames[static_cast<size_t>(f * bytes + b)]) * 16777619u;
    } else {
      if (!dec.Decode(frames.data() + f * bytes, out.data())) return 1;
      for (int16_t v : out) check = (check ^ static_cast<uint16_t>(v)) * 16777619u;
    }
  }
  std::printf("%ld frames of %d ms %s, check %08x\n", total, ms, encode ? "encoded" : "decoded", check);
  return 0;
}
