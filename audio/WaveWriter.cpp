#include "audio/WaveWriter.h"

#include <cstdint>
#include <cstring>

#include <sys/stat.h>

namespace audio {
namespace {

void PutLe16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
void PutLe32(unsigned char* p, std::uint32_t v) {
  PutLe16(p, v & 0xFFFF);
  PutLe16(p + 2, v >> 16);
}

}  // namespace

bool WriteWaveHeader(std::FILE* file) {
  unsigned char h[kWaveHeaderBytes] = {};
  std::memcpy(h, "RIFF", 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe32(h + 16, 16);     // format chunk length
  PutLe16(h + 20, 1);      // linear PCM
  PutLe16(h + 22, 1);      // one channel
  PutLe32(h + 24, 8000);   // samples per second
  PutLe32(h + 28, 16000);  // bytes per second
  PutLe16(h + 32, 2);      // bytes per sample frame
  PutLe16(h + 34, 16);     // bits per sample
  std::memcpy(h + 36, "data", 4);
  return file != nullptr && std::fwrite(h, 1, sizeof h, file) == sizeof h;
}

std::FILE* OpenWaveFile(const char* path) {
  std::FILE* file = std::fopen(path, "wb");
  // Unbuffered: a failed write (a full disk) loses only the block written, and the file's
  // length always tells how much arrived, so that its header can still be completed.
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

long CompleteWaveHeader(std::FILE* file) {
  if (file == nullptr) return -1;
  (void)std::fflush(file);
  struct stat st {};
  if (::fstat(::fileno(file), &st) != 0 || st.st_size < static_cast<off_t>(kWaveHeaderBytes) ||
      st.st_size > 0xFFFFFFFFLL)
    return -1;
  const long length = static_cast<long>(st.st_size);
  unsigned char size[4];
  bool ok = true;
  PutLe32(size, static_cast<std::uint32_t>(length - 8));
  ok = ok && std::fseek(file, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file) == 4;
  PutLe32(size, static_cast<std::uint32_t>(length - static_cast<long>(kWaveHeaderBytes)));
  ok = ok && std::fseek(file, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file) == 4;
  return ok ? length : -1;
}

}  // namespace audio
