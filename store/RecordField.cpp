#include "store/RecordField.h"

#include <cstring>

#include "store/Utf8.h"

namespace store {

std::int32_t ReadInt32(const std::uint8_t* p) {
  const std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                          std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  return static_cast<std::int32_t>(v);
}

void WriteInt32(std::uint8_t* p, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::int64_t ReadInt64(const std::uint8_t* p) {
  const std::uint64_t low = static_cast<std::uint32_t>(ReadInt32(p));
  const std::uint64_t high = static_cast<std::uint32_t>(ReadInt32(p + 4));
  return static_cast<std::int64_t>(low | high << 32);
}

void WriteInt64(std::uint8_t* p, std::int64_t value) {
  const auto v = static_cast<std::uint64_t>(value);
  WriteInt32(p, static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
  WriteInt32(p + 4, static_cast<std::int32_t>(static_cast<std::uint32_t>(v >> 32)));
}

std::string ReadTextField(const std::uint8_t* p, std::size_t size) {
  const void* nul = std::memchr(p, 0, size);
  const std::size_t length = nul ? static_cast<const std::uint8_t*>(nul) - p : size;
  return std::string(reinterpret_cast<const char*>(p), length);
}

void WriteTextField(std::uint8_t* p, std::size_t size, std::string_view text) {
  if (size == 0) return;
  // A NUL inside the text would end it early on reading; keep only what precedes it.
  text = text.substr(0, text.find('\0'));
  const std::string_view cut = CutUtf8(text, size - 1);
  std::memset(p, 0, size);
  std::memcpy(p, cut.data(), cut.size());
}

}  // namespace store
