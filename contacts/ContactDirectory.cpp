#include "contacts/ContactDirectory.h"

#include <algorithm>

namespace contacts {

namespace {

constexpr int kFields = 6;  // h323Id and phones 1..5

}  // namespace

const ContactEntry* ContactDirectory::Snapshot::FindByRecordNumber(int number) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), number,
                             [](const ContactEntry& e, int n) { return e.number < n; });
  return it != entries.end() && it->number == number ? &*it : nullptr;
}

ContactDirectory::ContactDirectory() : current_(std::make_shared<Snapshot>()) {}

std::string ContactDirectory::DigitsOf(const QString& text) {
  std::string digits;
  digits.reserve(text.size());
  for (QChar c : text)
    if (c >= u'0' && c <= u'9') digits.push_back(static_cast<char>(c.unicode()));
  return digits;
}

std::string ContactDirectory::DigitsOf(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits;
}

void ContactDirectory::Replace(std::vector<ContactEntry> entries) {
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->entries = std::move(entries);
  std::sort(snapshot->entries.begin(), snapshot->entries.end(),
            [](const ContactEntry& a, const ContactEntry& b) { return a.number < b.number; });
  const auto& list = snapshot->entries;
  snapshot->byDigits.reserve(list.size() * 2);
  snapshot->byH323Id.reserve(list.size());
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    const store::ContactRecord& r = list[i].record;
    const std::string id = r.H323Id();
    // A contact without an H.323 number matches no caller (not even one without a number).
    if (!id.empty()) snapshot->byH323Id.emplace(id, i);  // keeps the first holder
    for (int field = 0; field < kFields; ++field) {
      std::string digits = DigitsOf(field == 0 ? id : r.Phone(field));
      if (!digits.empty()) snapshot->byDigits.emplace(std::move(digits), i * kFields + field);
    }
  }
  std::lock_guard lock(mutex_);
  current_ = std::move(snapshot);
}

std::shared_ptr<const ContactDirectory::Snapshot> ContactDirectory::Current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

QString ContactDirectory::PresentNumber(const QString& number, bool withNote) const {
  const std::string digits = DigitsOf(number);
  if (digits.empty()) return number;
  const auto snapshot = Current();
  if (snapshot->entries.empty()) return number;
  auto it = snapshot->byDigits.find(digits);
  if (it == snapshot->byDigits.end()) return number;
  const store::ContactRecord& r = snapshot->entries[it->second / kFields].record;
  const int field = it->second % kFields;
  const QString name = QString::fromUtf8(r.DisplayName());
  if (field > 0 && withNote)
    return QStringLiteral("%1 (%2 %3)").arg(number, name, QString::fromUtf8(r.PhoneLabel(field)));
  return QStringLiteral("%1 (%2)").arg(number, name);
}

std::optional<ContactEntry> ContactDirectory::FindContactByNumber(const QString& text) const {
  const auto snapshot = Current();
  auto it = snapshot->byH323Id.find(text.toStdString());
  if (it == snapshot->byH323Id.end()) return std::nullopt;
  return snapshot->entries[it->second];
}

}  // namespace contacts
