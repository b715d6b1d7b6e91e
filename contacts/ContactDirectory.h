// ContactDirectory: the address book's contacts in memory and the two lookups the rest of the
// program makes on them: presenting a number with its contact's name, and finding the contact
// of a caller. The array is replaced whole: a rebuild publishes a completely built snapshot,
// and readers on any thread keep the snapshot they took alive for as long as they use it.
#pragma once

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "contacts/ContactEntry.h"

namespace contacts {

class ContactDirectory {
 public:
  /// An immutable set of contacts in record-number order with its lookup indexes.
  struct Snapshot {
    std::vector<ContactEntry> entries;
    /// Digits of h323Id and of phones 1..5 -> first match as entryIndex * 6 + field
    /// (field 0 h323Id, k phone k).
    std::unordered_map<std::string, int> byDigits;
    /// h323Id text -> index of the first entry holding it.
    std::unordered_map<std::string, int> byH323Id;

    /// The entry of record NUMBER, or null.
    const ContactEntry* FindByRecordNumber(int number) const;
  };

  ContactDirectory();

  /// Builds the indexes of ENTRIES and makes them the current contacts.
  void Replace(std::vector<ContactEntry> entries);
  /// The current contacts (never null; possibly empty).
  std::shared_ptr<const Snapshot> Current() const;

  /// NUMBER as the address book shows it: "number (name)" or, with WITH_NOTE,
  /// "number (name note)" when a phone matched; NUMBER itself when no contact matches.
  QString PresentNumber(const QString& number, bool withNote) const;
  /// The first contact whose h323Id equals TEXT exactly, or none.
  std::optional<ContactEntry> FindContactByNumber(const QString& text) const;

  /// TEXT reduced to its digits 0-9.
  static std::string DigitsOf(const QString& text);
  /// TEXT (UTF-8) reduced to its digits 0-9.
  static std::string DigitsOf(const std::string& text);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Snapshot> current_;
};

}  // namespace contacts
