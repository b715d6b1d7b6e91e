// MessageCatalogue: every text the program shows, by the fixed index of msg::MessageId,
// loaded from a "Messages.ini" file that names them by key (one file per language).
//
// File form: UTF-8 lines "KEY=value". The key is everything before the first "=", taken as it
// stands (no trimming); lines without "=" (sections, comments, blank lines) and unknown keys
// are ignored; the last line of a key wins. Values may hold the escapes \a \b \f \n \r \t \v;
// a backslash before any other character stands for that character, and one at the very end
// is dropped. Invalid UTF-8 is replaced, never fatal. Lines longer than 1022 bytes are read
// in pieces of 1022 bytes, each piece counting as a line. A byte-order mark at the start of
// the file is skipped.
//
// Loaded once before other threads exist and read-only afterwards: GetText needs no lock.
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace core {

class MessageCatalogue {
 public:
  /// Replaces the texts with those of the file at PATH; a missing or unreadable file gives an
  /// empty catalogue. Never fails.
  void Load(const std::string& path);
  /// The text of INDEX; empty when out of range or not given by the file.
  QString GetText(int index) const;
  /// The text of INDEX in UTF-8.
  std::string GetTextUtf8(int index) const;
  /// One more than the highest index the file gave a text for; 0 when none.
  int Count() const { return static_cast<int>(texts_.size()); }
  /// Releases every text (Count becomes 0).
  void Free();
  /// The index of KEY in the key table (exact, case-sensitive), or -1.
  static int FindKey(std::string_view key);

 private:
  std::vector<QString> texts_;  // a null QString marks a slot the file gave no text for
};

/// The program's one catalogue, loaded by the application object at start.
MessageCatalogue& Catalogue();

}  // namespace core
