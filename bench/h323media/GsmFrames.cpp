// gsm_frames N [encode|decode] [ours|plain|libgsm] [FILE]: encodes or decodes N frames (20 ms
// each) of speech with our GSM 06.10 coder (plain: with its vector paths off) or with libgsm,
// for counting instructions per frame under callgrind:
//   valgrind --tool=callgrind gsm_frames 0 encode ours      (start-up only)
//   valgrind --tool=callgrind gsm_frames 5000 encode ours
//   instructions per frame = (Ir(5000) - Ir(0)) / 5000
// The speech is the benchmarks' synthetic one second, or FILE (raw 16-bit mono 8 kHz samples),
// repeated. The decoder's frames are encoded before the count starts (the same work at N = 0).
// Prints a check sum of the frames or samples (FNV-1a over weighted sums of each frame), the
// same for both coders. Exits 1 on a frame
// that does not decode.
#include <gsm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "h323/codecs/gsm/GsmDecoder.h"
#include "h323/codecs/gsm/GsmEncoder.h"
#include "tests/h323media/Signals.h"
#include "tests/h323media/WaveFiles.h"

int main(int argc, char** argv) {
  const long total = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 500;
  const bool encode = argc <= 2 || std::strcmp(argv[2], "decode") != 0;
  const bool ours = argc <= 3 || std::strcmp(argv[3], "libgsm") != 0;
  const bool vectorised = argc <= 3 || std::strcmp(argv[3], "plain") != 0;
  std::vector<int16_t> speech = argc > 4 ? mediatest::ReadRaw(argv[4]) : mediatest::SpeechLike(8000);
  const int count = static_cast<int>(speech.size()) / 160;
  if (count == 0) {
    std::fprintf(stderr, "no speech\n");
    return 1;
  }
  h323::gsm::Encoder enc(vectorised && h323::gsm::VectorPathsAvailable());
  h323::gsm::Decoder dec(vectorised && h323::gsm::VectorPathsAvailable());
  struct gsm_state* ref = gsm_create();
  std::vector<uint8_t> frames(static_cast<size_t>(count) * 33);
  if (!encode)
    for (int f = 0; f < count; ++f) enc.Encode(speech.data() + f * 160, frames.data() + f * 33);
  int16_t out[160];
  uint32_t check = 2166136261u;  // FNV-1a of the frames or samples
  for (long i = 0; i < total; ++i) {
    const int f = static_cast<int>(i % count);
    uint8_t* frame = frames.data() + f * 33;
    if (encode) {
      if (ours)
        enc.Encode(speech.data() + f * 160, frame);
      else
        gsm_encode(ref, speech.data() + f * 160, frame);
      uint32_t sum = 0;  // a weighted sum, cheap next to the coder's work
      for (int b = 0; b < 33; ++b) sum += frame[b] * static_cast<uint32_t>(b + 1);
      check = (check ^ sum) * 16777619u;
    } else {
      const bool ok = ours ? dec.Decode(frame, out) : gsm_decode(ref, frame, out) == 0;
      if (!ok) return 1;
      uint32_t sum = 0;
      for (int k = 0; k < 160; ++k) sum += static_cast<uint16_t>(out[k]) * static_cast<uint32_t>(k + 1);
      check = (check ^ sum) * 16777619u;
    }
  }
  gsm_destroy(ref);
  std::printf("%ld frames %s by %s, check %08x\n", total, encode ? "encoded" : "decoded", ours ? (vectorised ? "ours" : "ours (plain)") : "libgsm",
              check);
  return 0;
}
