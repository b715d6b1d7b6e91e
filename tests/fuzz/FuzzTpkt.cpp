// libFuzzer target: TPKT framing from a stream, whole and in pieces.
#include <cstdlib>

#include "h323/tpkt/Tpkt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace h323::tpkt;
  if (size == 0) return 0;
  // The first octet picks the piece size for the incremental reader.
  size_t piece = 1 + data[0] % 17;
  std::vector<std::vector<uint8_t>> viaReader;
  FrameReader reader;
  for (size_t pos = 1; pos < size; pos += piece) {
    size_t n = size - pos < piece ? size - pos : piece;
    reader.feed(data + pos, n);
    std::vector<uint8_t> payload;
    while (reader.next(payload) == FrameReader::Status::Frame) viaReader.push_back(payload);
  }
  // The blocking reader must see the same frames until its first bad header.
  MemoryStream stream(std::vector<uint8_t>(data + 1, data + size));
  std::vector<uint8_t> payload;
  size_t i = 0;
  while (readFrame(stream, payload) == ReadStatus::Ok) {
    if (i >= viaReader.size() || payload != viaReader[i]) std::abort();
    std::vector<uint8_t> framed = frame(payload);
    if (framed.size() != payload.size() + kHeaderSize) std::abort();
    ++i;
  }
  if (i != viaReader.size()) std::abort();
  return 0;
}
