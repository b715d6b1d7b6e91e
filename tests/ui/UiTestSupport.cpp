#include "UiTestSupport.h"

#include <QDir>

#include <cstdio>
#include <filesystem>

namespace uitest {

std::string ScratchDir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("quorvel-ui-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

void WriteFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

void WriteBmp24(const std::string& path, const QImage& src) {
  const QImage img = src.convertToFormat(QImage::Format_RGB32);
  const int w = img.width(), h = img.height();
  const int stride = ((w * 3 + 3) / 4) * 4;
  const std::uint32_t dataSize = static_cast<std::uint32_t>(stride * h);
  std::vector<unsigned char> out(54 + dataSize, 0);
  auto put32 = [&](int off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(off + i)] = static_cast<unsigned char>(v >> (8 * i));
  };
  auto put16 = [&](int off, std::uint16_t v) {
    out[static_cast<std::size_t>(off)] = static_cast<unsigned char>(v);
    out[static_cast<std::size_t>(off + 1)] = static_cast<unsigned char>(v >> 8);
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, 54 + dataSize);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  put16(26, 1);
  put16(28, 24);
  put32(34, dataSize);
  for (int y = 0; y < h; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(h - 1 - y));
    unsigned char* dst = out.data() + 54 + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      dst[x * 3] = static_cast<unsigned char>(qBlue(row[x]));
      dst[x * 3 + 1] = static_cast<unsigned char>(qGreen(row[x]));
      dst[x * 3 + 2] = static_cast<unsigned char>(qRed(row[x]));
    }
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
}

}  // namespace uitest
