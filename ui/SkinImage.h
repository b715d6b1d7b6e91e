// SkinImage: loads the skin's BMP and PNG images into 32-bit QImages (QImage::Format_RGB32).
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ui {

/// Largest accepted image side and area; bigger images count as not loadable.
inline constexpr int kMaxImageSide = 16384;
inline constexpr std::int64_t kMaxImagePixels = 64LL * 1024 * 1024;

/// Decodes a Windows bitmap file held in DATA (1, 4, 8, 16, 24 and 32 bits per pixel,
/// uncompressed or with bit fields, bottom-up or top-down); a null image when it is not one
/// or when any part of it would lie outside DATA.
QImage DecodeBmp(const std::uint8_t* data, std::size_t size);
/// Reads and decodes the bitmap file at PATH; a null image on failure.
QImage ReadBmpFile(const std::string& path);
/// Decodes the PNG file at PATH with libpng into blue-green-red pixels: palette and grey
/// images are expanded to RGB, 16-bit samples cut to 8 bits, an alpha channel dropped.
QImage ReadPngFile(const std::string& path);
/// Loads the image NAME: the name as given (relative to the working directory), then
/// PROGRAMDIRECTORY + "Skins/" + NAME. The kind follows the last four characters (".bmp" or
/// ".png", any case); other names, and names shorter than four characters, fail.
QImage LoadSkinImage(const std::string& name, const std::string& programDirectory);

}  // namespace ui
