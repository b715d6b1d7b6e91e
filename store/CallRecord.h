// CallRecord: one entry of the call history as stored, a fixed 464-byte little-endian layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace store {

struct CallRecord {
  static constexpr std::string_view kKind = "Call";
  static constexpr std::size_t kSize = 464;

  static constexpr std::int32_t kIncoming = 1;  // flags bit 0
  static constexpr std::int32_t kFailed = 2;    // flags bit 1: never connected

  static constexpr std::size_t kFlagsOffset = 0;
  static constexpr std::size_t kDurationOffset = 4;
  static constexpr std::size_t kEndReasonOffset = 8;
  static constexpr std::size_t kTimeOffset = 12;
  static constexpr std::size_t kRemotePartyOffset = 16, kRemotePartySize = 192;
  static constexpr std::size_t kMessageFileOffset = 208, kMessageFileSize = 256;

  std::array<std::uint8_t, kSize> bytes{};

  /// The flag bits (kIncoming, kFailed).
  std::int32_t Flags() const;
  /// Sets the flag bits.
  void SetFlags(std::int32_t flags);
  /// True when the call was incoming.
  bool Incoming() const { return (Flags() & kIncoming) != 0; }
  /// True when the call was never connected.
  bool Failed() const { return (Flags() & kFailed) != 0; }
  /// Connected time in whole seconds (0 for a failed call).
  std::int32_t Duration() const;
  /// Sets the connected time in seconds.
  void SetDuration(std::int32_t seconds);
  /// The call end reason code.
  std::int32_t EndReason() const;
  /// Sets the call end reason code.
  void SetEndReason(std::int32_t reason);
  /// Seconds since 1970-01-01 UTC: when the call was connected, or when a failed call ended.
  std::int32_t Time() const;
  /// Sets the call time.
  void SetTime(std::int32_t seconds);
  /// The text naming the other party.
  std::string RemoteParty() const;
  /// Sets the other party's text (cut to 191 bytes).
  void SetRemoteParty(std::string_view text);
  /// File name of the caller's recorded message (empty: none).
  std::string MessageFile() const;
  /// Sets the message file name (cut to 255 bytes).
  void SetMessageFile(std::string_view name);
};

static_assert(sizeof(CallRecord) == CallRecord::kSize);

}  // namespace store
