// IniFile: reads INI files the way the Windows private-profile functions do, for the skin,
// the currency table and the handset descriptions.
//
// Rules: "[section]" headers and "key=value" lines; section and key names are compared
// without regard to (ASCII) case and without their surrounding blanks; a value loses its
// surrounding blanks and then one pair of matching surrounding quotes (" or '); the first
// section of a name and the first key of a name in it win; a value is cut to the caller's
// buffer length. Lines without "=" inside a section are keys with an empty value; lines
// before the first header belong to no section and are never found. A UTF-8 byte-order mark
// at the start is skipped; both LF and CRLF line ends are accepted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ini {

/// Largest file read; a bigger file reads as missing (no profile file is anywhere near it).
inline constexpr std::size_t kMaxFileSize = 16u * 1024u * 1024u;

class IniFile {
 public:
  IniFile() = default;
  /// Reads PATH; false (and an empty profile) when it is missing, unreadable or too big.
  bool Load(const std::string& path);
  /// Parses TEXT as the content of a profile file.
  void Parse(std::string_view text);
  /// True when some section was read.
  bool Empty() const { return sections_.empty(); }

  /// The value of KEY in SECTION, or DEFAULT when the key is absent; cut to MAXCHARS
  /// characters (the Windows buffer size less its terminator), never inside a UTF-8 sequence.
  std::string Get(std::string_view section, std::string_view key,
                  std::string_view defaultValue = {}, std::size_t maxChars = 126) const;
  /// The leading decimal integer of the value (blanks and a sign may precede it; 0 when the
  /// value holds no number), or DEFAULT when the key is absent.
  int GetInt(std::string_view section, std::string_view key, int defaultValue) const;
  /// True when SECTION holds KEY (even with an empty value).
  bool Has(std::string_view section, std::string_view key) const;
  /// True when a section of that name exists.
  bool HasSection(std::string_view section) const;
  /// The section names in file order (duplicates kept once).
  std::vector<std::string> Sections() const;
  /// The key names of SECTION in file order (the first of each name).
  std::vector<std::string> Keys(std::string_view section) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  const Section* FindSection(std::string_view name) const;
  const Entry* FindEntry(std::string_view section, std::string_view key) const;

  std::vector<Section> sections_;
};

/// Cuts TEXT to at most MAXCHARS bytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string_view text, std::size_t maxChars);
/// ASCII case-insensitive equality.
bool EqualsNoCase(std::string_view a, std::string_view b);

/// One-shot read of a value from the file at PATH (the file is read on every call).
std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view defaultValue,
                              std::size_t maxChars);

}  // namespace ini
