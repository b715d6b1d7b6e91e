// Utf8: small helpers for UTF-8 byte strings kept in fixed-size places.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace store {

/// The longest prefix of TEXT that fits in MAX_BYTES and does not split a UTF-8 character.
std::string_view CutUtf8(std::string_view text, std::size_t maxBytes);

/// Appends the UTF-8 form of the code point CP (U+FFFD for values that are not code points).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace store
