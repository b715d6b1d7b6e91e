// Codec: ALIGNED PER (X.691) encoding and decoding of generated ASN.1 values.
//
//   h323::h225::RasMessage msg;
//   std::string err;
//   if (!h323::per::decode(msg, data, size, &err)) ...   // err names where decoding stopped
//   std::vector<uint8_t> out;
//   h323::per::encode(msg, out);
//
// Decoding never reads outside the buffer, bounds every allocation by the input size, limits
// nesting depth, and keeps extension additions it does not know so that a re-encoding carries
// them unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "h323/per/Desc.h"

namespace h323::per {

/// Deepest nesting of values that decoding accepts.
inline constexpr int kMaxDepth = 96;

/// Decodes one complete encoding of type D from DATA into VALUE (an object of D's C++ type).
/// On failure returns false and, when ERROR is given, says what failed and where. USED (when
/// given) receives the number of octets the encoding took (octets after it are not read).
bool decode(const TypeDesc& d, void* value, const uint8_t* data, size_t size, std::string* error = nullptr,
            size_t* used = nullptr);

/// Encodes VALUE (an object of D's C++ type) as one complete encoding, replacing OUT.
/// Fails (false, ERROR set) when the value breaks a constraint or leaves a CHOICE empty.
bool encode(const TypeDesc& d, const void* value, std::vector<uint8_t>& out, std::string* error = nullptr);

/// Decodes a generated structure T.
template <class T>
bool decode(T& value, const uint8_t* data, size_t size, std::string* error = nullptr, size_t* used = nullptr) {
  return decode(T::desc(), &value, data, size, error, used);
}

/// Decodes a generated structure T from a byte vector.
template <class T>
bool decode(T& value, const std::vector<uint8_t>& data, std::string* error = nullptr, size_t* used = nullptr) {
  return decode(T::desc(), &value, data.data(), data.size(), error, used);
}

/// Encodes a generated structure T.
template <class T>
bool encode(const T& value, std::vector<uint8_t>& out, std::string* error = nullptr) {
  return encode(T::desc(), &value, out, error);
}

/// Encodes a generated structure T; an empty vector when the value cannot be encoded.
template <class T>
std::vector<uint8_t> encode(const T& value) {
  std::vector<uint8_t> out;
  if (!encode(T::desc(), &value, out, nullptr)) out.clear();
  return out;
}

}  // namespace h323::per
