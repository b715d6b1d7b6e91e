// RecordField: reading and writing the fields of fixed-size little-endian record layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace store {

/// The 32-bit little-endian signed integer at P.
std::int32_t ReadInt32(const std::uint8_t* p);
/// Writes VALUE at P as a 32-bit little-endian integer.
void WriteInt32(std::uint8_t* p, std::int32_t value);
/// The 64-bit little-endian integer at P (low 32 bits first).
std::int64_t ReadInt64(const std::uint8_t* p);
/// Writes VALUE at P as a 64-bit little-endian integer (low 32 bits first).
void WriteInt64(std::uint8_t* p, std::int64_t value);

/// The NUL-terminated text of the SIZE-byte field at P (the whole field when it has no NUL).
std::string ReadTextField(const std::uint8_t* p, std::size_t size);
/// Writes TEXT into the SIZE-byte field at P: cut to SIZE-1 bytes at a UTF-8 character
/// boundary, the rest of the field zero-filled.
void WriteTextField(std::uint8_t* p, std::size_t size, std::string_view text);

}  // namespace store
