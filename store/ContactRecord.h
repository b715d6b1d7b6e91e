// ContactRecord: one address-book contact as stored, a fixed 1260-byte little-endian layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace store {

struct ContactRecord {
  static constexpr std::string_view kKind = "Contact";
  static constexpr std::size_t kSize = 1260;
  static constexpr int kPhones = 5;

  // Field offsets and sizes in bytes.
  static constexpr std::size_t kH323IdOffset = 0, kH323IdSize = 32;
  static constexpr std::size_t kGroupOffset = 32, kGroupSize = 32;
  static constexpr std::size_t kNameOffset = 64, kNameSize = 64;
  static constexpr std::size_t kBirthDateOffset = 128;
  static constexpr std::size_t kEmailOffset = 136, kEmailSize = 64;
  static constexpr std::size_t kHomePageOffset = 200, kHomePageSize = 128;
  static constexpr std::size_t kCompanyOffset = 328, kCompanySize = 128;
  static constexpr std::size_t kPhoneOffset = 456, kPhoneSize = 32;        // phone k at +32(k-1)
  static constexpr std::size_t kPhoneLabelOffset = 616, kPhoneLabelSize = 32;
  static constexpr std::size_t kCityOffset = 776, kCitySize = 32;
  static constexpr std::size_t kStateOffset = 808, kStateSize = 32;
  static constexpr std::size_t kCountryOffset = 840, kCountrySize = 32;
  static constexpr std::size_t kTimeZoneOffset = 872;
  static constexpr std::size_t kStreetAddressOffset = 876, kStreetAddressSize = 128;
  static constexpr std::size_t kNotesOffset = 1004, kNotesSize = 256;

  std::array<std::uint8_t, kSize> bytes{};

  /// The contact's H.323 number.
  std::string H323Id() const;
  /// Sets the H.323 number (cut to 31 bytes).
  void SetH323Id(std::string_view text);
  /// The name of the contact's group (empty: none).
  std::string Group() const;
  /// Sets the group name (cut to 31 bytes).
  void SetGroup(std::string_view text);
  /// The contact's name.
  std::string Name() const;
  /// Sets the name (cut to 63 bytes).
  void SetName(std::string_view text);
  /// The birth date: 100-nanosecond intervals since 1601-01-01 00:00, local time.
  std::int64_t BirthDate() const;
  /// Sets the birth date.
  void SetBirthDate(std::int64_t ticks);
  /// The e-mail address.
  std::string Email() const;
  /// Sets the e-mail address (cut to 63 bytes).
  void SetEmail(std::string_view text);
  /// The home page.
  std::string HomePage() const;
  /// Sets the home page (cut to 127 bytes).
  void SetHomePage(std::string_view text);
  /// The company.
  std::string Company() const;
  /// Sets the company (cut to 127 bytes).
  void SetCompany(std::string_view text);
  /// Telephone number K (1 to 5); empty for another K.
  std::string Phone(int k) const;
  /// Sets telephone number K (1 to 5, cut to 31 bytes); another K is ignored.
  void SetPhone(int k, std::string_view text);
  /// The note on telephone number K (1 to 5).
  std::string PhoneLabel(int k) const;
  /// Sets the note on telephone number K (1 to 5, cut to 31 bytes).
  void SetPhoneLabel(int k, std::string_view text);
  /// The city.
  std::string City() const;
  /// Sets the city (cut to 31 bytes).
  void SetCity(std::string_view text);
  /// The state.
  std::string State() const;
  /// Sets the state (cut to 31 bytes).
  void SetState(std::string_view text);
  /// The country.
  std::string Country() const;
  /// Sets the country (cut to 31 bytes).
  void SetCountry(std::string_view text);
  /// Offset from GMT in minutes.
  std::int32_t TimeZone() const;
  /// Sets the offset from GMT in minutes.
  void SetTimeZone(std::int32_t minutes);
  /// The street address.
  std::string StreetAddress() const;
  /// Sets the street address (cut to 127 bytes).
  void SetStreetAddress(std::string_view text);
  /// The notes.
  std::string Notes() const;
  /// Sets the notes (cut to 255 bytes).
  void SetNotes(std::string_view text);
  /// The name, or the H.323 number when the name is empty.
  std::string DisplayName() const;
};

static_assert(sizeof(ContactRecord) == ContactRecord::kSize);

}  // namespace store
