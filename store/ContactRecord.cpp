#include "store/ContactRecord.h"

#include "store/RecordField.h"

namespace store {
namespace {

bool ValidPhone(int k) { return k >= 1 && k <= ContactRecord::kPhones; }

}  // namespace

std::string ContactRecord::H323Id() const { return ReadTextField(&bytes[kH323IdOffset], kH323IdSize); }
void ContactRecord::SetH323Id(std::string_view text) { WriteTextField(&bytes[kH323IdOffset], kH323IdSize, text); }
std::string ContactRecord::Group() const { return ReadTextField(&bytes[kGroupOffset], kGroupSize); }
void ContactRecord::SetGroup(std::string_view text) { WriteTextField(&bytes[kGroupOffset], kGroupSize, text); }
std::string ContactRecord::Name() const { return ReadTextField(&bytes[kNameOffset], kNameSize); }
void ContactRecord::SetName(std::string_view text) { WriteTextField(&bytes[kNameOffset], kNameSize, text); }
std::int64_t ContactRecord::BirthDate() const { return ReadInt64(&bytes[kBirthDateOffset]); }
void ContactRecord::SetBirthDate(std::int64_t ticks) { WriteInt64(&bytes[kBirthDateOffset], ticks); }
std::string ContactRecord::Email() const { return ReadTextField(&bytes[kEmailOffset], kEmailSize); }
void ContactRecord::SetEmail(std::string_view text) { WriteTextField(&bytes[kEmailOffset], kEmailSize, text); }
std::string ContactRecord::HomePage() const { return ReadTextField(&bytes[kHomePageOffset], kHomePageSize); }
void ContactRecord::SetHomePage(std::string_view text) { WriteTextField(&bytes[kHomePageOffset], kHomePageSize, text); }
std::string ContactRecord::Company() const { return ReadTextField(&bytes[kCompanyOffset], kCompanySize); }
void ContactRecord::SetCompany(std::string_view text) { WriteTextField(&bytes[kCompanyOffset], kCompanySize, text); }

std::string ContactRecord::Phone(int k) const {
  if (!ValidPhone(k)) return {};
  return ReadTextField(&bytes[kPhoneOffset + kPhoneSize * (k - 1)], kPhoneSize);
}

void ContactRecord::SetPhone(int k, std::string_view text) {
  if (ValidPhone(k)) WriteTextField(&bytes[kPhoneOffset + kPhoneSize * (k - 1)], kPhoneSize, text);
}

std::string ContactRecord::PhoneLabel(int k) const {
  if (!ValidPhone(k)) return {};
  return ReadTextField(&bytes[kPhoneLabelOffset + kPhoneLabelSize * (k - 1)], kPhoneLabelSize);
}

void ContactRecord::SetPhoneLabel(int k, std::string_view text) {
  if (ValidPhone(k))
    WriteTextField(&bytes[kPhoneLabelOffset + kPhoneLabelSize * (k - 1)], kPhoneLabelSize, text);
}

std::string ContactRecord::City() const { return ReadTextField(&bytes[kCityOffset], kCitySize); }
void ContactRecord::SetCity(std::string_view text) { WriteTextField(&bytes[kCityOffset], kCitySize, text); }
std::string ContactRecord::State() const { return ReadTextField(&bytes[kStateOffset], kStateSize); }
void ContactRecord::SetState(std::string_view text) { WriteTextField(&bytes[kStateOffset], kStateSize, text); }
std::string ContactRecord::Country() const { return ReadTextField(&bytes[kCountryOffset], kCountrySize); }
void ContactRecord::SetCountry(std::string_view text) { WriteTextField(&bytes[kCountryOffset], kCountrySize, text); }
std::int32_t ContactRecord::TimeZone() const { return ReadInt32(&bytes[kTimeZoneOffset]); }
void ContactRecord::SetTimeZone(std::int32_t minutes) { WriteInt32(&bytes[kTimeZoneOffset], minutes); }
std::string ContactRecord::StreetAddress() const { return ReadTextField(&bytes[kStreetAddressOffset], kStreetAddressSize); }
void ContactRecord::SetStreetAddress(std::string_view text) { WriteTextField(&bytes[kStreetAddressOffset], kStreetAddressSize, text); }
std::string ContactRecord::Notes() const { return ReadTextField(&bytes[kNotesOffset], kNotesSize); }
void ContactRecord::SetNotes(std::string_view text) { WriteTextField(&bytes[kNotesOffset], kNotesSize, text); }

std::string ContactRecord::DisplayName() const {
  std::string name = Name();
  return name.empty() ? H323Id() : name;
}

}  // namespace store
