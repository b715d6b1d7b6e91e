// GroupRecord: one address-book group as stored, a fixed 32-byte layout holding its name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace store {

struct GroupRecord {
  static constexpr std::string_view kKind = "Group";
  static constexpr std::size_t kSize = 32;

  std::array<std::uint8_t, kSize> bytes{};

  /// The group's name.
  std::string Name() const;
  /// Sets the name (cut to 31 bytes at a character boundary).
  void SetName(std::string_view text);
};

static_assert(sizeof(GroupRecord) == GroupRecord::kSize);

}  // namespace store
