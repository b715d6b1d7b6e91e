#include "store/LegacyContactRecord.h"

#include <algorithm>
#include <cstring>

#include "store/Cp1251.h"
#include "store/RecordField.h"

namespace store {

std::string LegacyContactRecord::Text(TextField field) const {
  return ReadTextField(&bytes[field.offset], field.size);
}

void LegacyContactRecord::SetText(TextField field, std::string_view text) {
  WriteTextField(&bytes[field.offset], field.size, text);
}

void LegacyContactRecord::SetRawText(TextField field, std::string_view raw) {
  raw = raw.substr(0, std::min(raw.find('\0'), field.size - 1));
  std::memset(&bytes[field.offset], 0, field.size);
  std::memcpy(&bytes[field.offset], raw.data(), raw.size());
}

std::int64_t LegacyContactRecord::BirthDate() const {
  return ReadInt64(&bytes[kBirthDateLowOffset]);
}

void LegacyContactRecord::SetBirthDate(std::int64_t ticks) {
  WriteInt64(&bytes[kBirthDateLowOffset], ticks);
}

std::int32_t LegacyContactRecord::TimeZone() const { return ReadInt32(&bytes[kTimeZoneOffset]); }

void LegacyContactRecord::SetTimeZone(std::int32_t minutes) {
  WriteInt32(&bytes[kTimeZoneOffset], minutes);
}

void LegacyContactRecord::ConvertTextsFromCp1251() {
  for (const TextField& field : kTextFields) SetText(field, Cp1251ToUtf8(Text(field)));
}

ContactRecord LegacyContactRecord::ToContactRecord(const StoreTexts& texts) const {
  ContactRecord c;
  std::string name;
  for (const TextField& part : {kFirstName, kMiddleName, kLastName}) {
    const std::string text = Text(part);
    if (text.empty()) continue;
    if (!name.empty()) name += ' ';
    name += text;
  }
  c.SetName(name);
  c.SetH323Id(Text(kH323Id));
  c.SetGroup(texts.friends);
  c.SetBirthDate(BirthDate());
  c.SetEmail(Text(kEmail));
  c.SetHomePage(Text(kHomePage));
  c.SetCompany(Text(kCompany));
  c.SetPhone(1, Text(kPhone1));
  c.SetPhone(2, Text(kPhone2));
  c.SetPhone(3, Text(kPhone3));
  c.SetPhoneLabel(1, texts.homePhone);
  c.SetPhoneLabel(2, texts.workPhone);
  c.SetPhoneLabel(3, texts.mobilePhone);
  c.SetCity(Text(kCity));
  c.SetState(Text(kState));
  c.SetCountry(Text(kCountry));
  c.SetTimeZone(TimeZone());
  c.SetStreetAddress(Text(kStreetAddress));
  c.SetNotes(Text(kNotes));
  return c;
}

}  // namespace store
