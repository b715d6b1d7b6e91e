#include "ui/SkinImage.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Trace.h"
#include "platform/ini/IniFile.h"

namespace ui {
namespace {

std::uint32_t Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Extracts a channel given by a bit mask and scales it to 0..255.
struct MaskChannel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit MaskChannel(std::uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (bits < 32 - shift && ((m >> (shift + bits)) & 1)) ++bits;
  }
  int Get(std::uint32_t v) const {
    if (!mask || bits == 0) return 0;
    std::uint32_t c = (v & mask) >> shift;
    std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    return static_cast<int>((static_cast<std::uint64_t>(c) * 255 + max / 2) / max);
  }
};

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::uint8_t buf[65536];
  bool ok = true;
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, f);
    if (n == 0) break;
    if (out.size() + n > static_cast<std::size_t>(kMaxImagePixels) * 4 + 65536) {
      ok = false;
      break;
    }
    out.insert(out.end(), buf, buf + n);
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  return s.size() >= n && ini::EqualsNoCase(std::string_view(s).substr(s.size() - n), suffix);
}

bool FileExists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace

QImage DecodeBmp(const std::uint8_t* data, std::size_t size) {
  if (!data || size < 14 + 12 || data[0] != 'B' || data[1] != 'M') return {};
  const std::uint32_t offBits = Le32(data + 10);
  const std::uint8_t* dib = data + 14;
  const std::uint32_t dibSize = Le32(dib);
  if (dibSize < 12 || dibSize > size - 14) return {};

  std::int64_t width = 0, height = 0;
  int bitCount = 0;
  std::uint32_t compression = 0, clrUsed = 0;
  std::uint32_t rMask = 0, gMask = 0, bMask = 0;
  std::size_t paletteEntrySize = 4;
  if (dibSize == 12) {  // BITMAPCOREHEADER
    width = Le16(dib + 4);
    height = static_cast<std::int16_t>(Le16(dib + 6));
    bitCount = static_cast<int>(Le16(dib + 10));
    paletteEntrySize = 3;
  } else {
    if (dibSize < 40) return {};
    width = static_cast<std::int32_t>(Le32(dib + 4));
    height = static_cast<std::int32_t>(Le32(dib + 8));
    bitCount = static_cast<int>(Le16(dib + 14));
    compression = Le32(dib + 16);
    clrUsed = Le32(dib + 32);
    if (compression == 3 || compression == 6) {  // BI_BITFIELDS, BI_ALPHABITFIELDS
      // The masks follow a 40-byte header; later headers carry them inside.
      if (14 + 40 + 12 > size) return {};
      rMask = Le32(dib + 40);
      gMask = Le32(dib + 44);
      bMask = Le32(dib + 48);
    } else if (compression != 0) {
      QTRACE(2, "SKIN", "bitmap compression " << compression << " is not supported");
      return {};
    }
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
      width * height > kMaxImagePixels)
    return {};
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
      bitCount != 32)
    return {};
  if ((compression == 3 || compression == 6) && bitCount != 16 && bitCount != 32) return {};

  // Palette.
  std::vector<QRgb> palette;
  if (bitCount <= 8) {
    std::size_t count = clrUsed ? clrUsed : (1u << bitCount);
    if (count > 256) count = 256;
    const std::size_t palOff = 14 + dibSize;
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t p = palOff + i * paletteEntrySize;
      if (p + paletteEntrySize > size) break;  // a short palette: missing entries read black
      palette.push_back(qRgb(data[p + 2], data[p + 1], data[p]));
    }
  }
  if (compression == 0 && bitCount == 16) {
    rMask = 0x7C00;
    gMask = 0x03E0;
    bMask = 0x001F;
  }
  const MaskChannel rc(rMask), gc(gMask), bc(bMask);

  const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bitCount + 31) / 32) * 4;
  if (offBits > size || stride * static_cast<std::uint64_t>(height) > size - offBits) {
    QTRACE(2, "SKIN", "bitmap pixel data runs past the end of the file");
    return {};
  }
  QImage img(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  if (img.isNull()) return {};
  for (int y = 0; y < height; ++y) {
    const int srcRow = topDown ? y : static_cast<int>(height - 1 - y);
    const std::uint8_t* row = data + offBits + stride * srcRow;
    QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < width; ++x) {
      switch (bitCount) {
        case 1:
        case 4:
        case 8: {
          const int bitPos = x * bitCount;
          const int shift = 8 - bitCount - (bitPos % 8);
          const unsigned idx = (row[bitPos / 8] >> shift) & ((1u << bitCount) - 1);
          out[x] = idx < palette.size() ? palette[idx] : qRgb(0, 0, 0);
          break;
        }
        case 16: {
          std::uint32_t v = Le16(row + x * 2);
          out[x] = qRgb(rc.Get(v), gc.Get(v), bc.Get(v));
          break;
        }
        case 24:
          out[x] = qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
          break;
        case 32: {
          const std::uint8_t* p = row + x * 4;
          if (compression == 0) {
            out[x] = qRgb(p[2], p[1], p[0]);
          } else {
            std::uint32_t v = Le32(p);
            out[x] = qRgb(rc.Get(v), gc.Get(v), bc.Get(v));
          }
          break;
        }
      }
    }
  }
  return img;
}

QImage ReadBmpFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return {};
  return DecodeBmp(bytes.data(), bytes.size());
}

namespace {

struct PngJmp {
  std::jmp_buf jmp;
};

void PngError(png_structp png, png_const_charp msg) {
  QTRACE(2, "SKIN", "PNG error: " << msg);
  auto* j = static_cast<PngJmp*>(png_get_error_ptr(png));
  std::longjmp(j->jmp, 1);
}

void PngWarning(png_structp, png_const_charp msg) { QTRACE(5, "SKIN", "PNG warning: " << msg); }

// Decodes into a BGR buffer; kept free of objects with destructors between setjmp and
// longjmp. Returns false on any failure; *pixels is malloc'd on success.
bool DecodePngBgr(std::FILE* file, std::uint32_t* outW, std::uint32_t* outH, std::uint8_t** pixels) {
  PngJmp jmpState;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &jmpState, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  std::uint8_t* volatile buffer = nullptr;
  png_bytep* volatile rows = nullptr;
  if (setjmp(jmpState.jmp)) {
    std::free(buffer);
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_init_io(png, file);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  if (static_cast<std::int64_t>(w) * h > kMaxImagePixels) png_error(png, "image too large");
  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if ((colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) && bitDepth < 8)
    png_set_expand_gray_1_2_4_to_8(png);
  if (bitDepth == 16) png_set_strip_16(png);
  // Transparency becomes an alpha channel on expansion; the skin has no use for it.
  if ((colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS)) png_set_strip_alpha(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(w) * 3) png_error(png, "unexpected row layout");
  buffer = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(w) * h * 3));
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
  if (!buffer || !rows) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = buffer + static_cast<std::size_t>(y) * w * 3;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  std::free(rows);
  png_destroy_read_struct(&png, &info, nullptr);
  *outW = w;
  *outH = h;
  *pixels = buffer;
  return true;
}

}  // namespace

QImage ReadPngFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::uint32_t w = 0, h = 0;
  std::uint8_t* pixels = nullptr;
  const bool ok = DecodePngBgr(f, &w, &h, &pixels);
  std::fclose(f);
  if (!ok) return {};
  QImage img(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
  if (!img.isNull()) {
    for (std::uint32_t y = 0; y < h; ++y) {
      const std::uint8_t* src = pixels + static_cast<std::size_t>(y) * w * 3;
      QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(static_cast<int>(y)));
      for (std::uint32_t x = 0; x < w; ++x) out[x] = qRgb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]);
    }
  }
  std::free(pixels);
  return img;
}

QImage LoadSkinImage(const std::string& name, const std::string& programDirectory) {
  if (name.size() < 4) return {};
  const bool bmp = EndsWithNoCase(name, ".bmp");
  const bool png = EndsWithNoCase(name, ".png");
  if (!bmp && !png) {
    QTRACE(2, "SKIN", "unsupported image kind: " << name);
    return {};
  }
  QImage img;
  if (FileExists(name)) img = bmp ? ReadBmpFile(name) : ReadPngFile(name);
  if (img.isNull()) {
    const std::string path = programDirectory + "Skins/" + name;
    img = bmp ? ReadBmpFile(path) : ReadPngFile(path);
  }
  if (img.isNull()) QTRACE(1, "SKIN", "cannot load image " << name);
  return img;
}

}  // namespace ui
