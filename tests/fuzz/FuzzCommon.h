// Shared checks of the H.323 fuzz targets: whatever decodes must re-encode to a fixed point.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "h323/per/Codec.h"

namespace h323fuzz {

/// Decodes DATA as T; when that works and the value encodes, the encoding must decode and
/// encode to the same octets again.
template <class T>
bool roundTrip(const uint8_t* data, size_t size, T& value) {
  if (!h323::per::decode(value, data, size)) return false;
  std::vector<uint8_t> first;
  if (!h323::per::encode(value, first)) return true;
  T again;
  if (!h323::per::decode(again, first)) std::abort();
  std::vector<uint8_t> second;
  if (!h323::per::encode(again, second) || second != first) std::abort();
  return true;
}

}  // namespace h323fuzz
