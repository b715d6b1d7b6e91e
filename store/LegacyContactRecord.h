// LegacyContactRecord: the 1072-byte contact layout of stores older than version 98, read only
// to upgrade them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/ContactRecord.h"
#include "store/StoreTexts.h"

namespace store {

struct LegacyContactRecord {
  static constexpr std::size_t kSize = 1072;

  struct TextField {
    std::size_t offset;
    std::size_t size;
  };

  static constexpr TextField kFirstName{0, 32};
  static constexpr TextField kLastName{32, 32};
  static constexpr TextField kMiddleName{64, 32};
  static constexpr TextField kNickname{96, 32};  // not carried over
  static constexpr TextField kH323Id{128, 32};
  static constexpr std::size_t kBirthDateLowOffset = 164;
  static constexpr std::size_t kBirthDateHighOffset = 168;
  static constexpr TextField kEmail{172, 64};
  static constexpr TextField kHomePage{236, 128};
  static constexpr TextField kCompany{364, 128};
  static constexpr TextField kPhone1{492, 32};
  static constexpr TextField kPhone2{524, 32};
  static constexpr TextField kPhone3{556, 32};
  static constexpr TextField kCity{588, 32};
  static constexpr TextField kState{620, 32};
  static constexpr TextField kCountry{652, 32};
  static constexpr std::size_t kTimeZoneOffset = 684;
  static constexpr TextField kStreetAddress{688, 128};
  static constexpr TextField kNotes{816, 256};

  /// Every text field of the layout, in offset order.
  static constexpr TextField kTextFields[] = {
      kFirstName, kLastName, kMiddleName, kNickname, kH323Id, kEmail, kHomePage, kCompany,
      kPhone1, kPhone2, kPhone3, kCity, kState, kCountry, kStreetAddress, kNotes};

  std::array<std::uint8_t, kSize> bytes{};

  /// The text of FIELD.
  std::string Text(TextField field) const;
  /// Sets FIELD to TEXT, cut to the field size - 1 bytes at a UTF-8 character boundary.
  void SetText(TextField field, std::string_view text);
  /// Sets FIELD to raw bytes (no character handling), cut to the field size - 1 bytes.
  void SetRawText(TextField field, std::string_view bytes);
  /// The birth date in 100-nanosecond intervals since 1601-01-01.
  std::int64_t BirthDate() const;
  /// Sets the birth date.
  void SetBirthDate(std::int64_t ticks);
  /// Offset from GMT in minutes.
  std::int32_t TimeZone() const;
  /// Sets the offset from GMT in minutes.
  void SetTimeZone(std::int32_t minutes);

  /// Converts every text field from Windows-1251 to UTF-8 in place, each cut to its field.
  void ConvertTextsFromCp1251();
  /// The contact in the present layout: name parts joined, group and phone notes from TEXTS.
  ContactRecord ToContactRecord(const StoreTexts& texts) const;
};

static_assert(sizeof(LegacyContactRecord) == LegacyContactRecord::kSize);

}  // namespace store
