#include "platform/ini/IniFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace ini {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view StripQuotes(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v.remove_prefix(1);
    v.remove_suffix(1);
  }
  return v;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string CutUtf8(std::string_view text, std::size_t maxChars) {
  if (text.size() <= maxChars) return std::string(text);
  std::size_t n = maxChars;
  // Step back over continuation bytes so that a multi-byte sequence is never split.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

bool IniFile::Load(const std::string& path) {
  sections_.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string data;
  char buf[65536];
  bool ok = true;
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, f);
    if (n == 0) break;
    if (data.size() + n > kMaxFileSize) {
      ok = false;
      break;
    }
    data.append(buf, n);
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  if (!ok) return false;
  Parse(data);
  return true;
}

void IniFile::Parse(std::string_view text) {
  sections_.clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Section* current = nullptr;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = (eol == std::string_view::npos) ? std::string_view{} : text.substr(eol + 1);
    line = Trim(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
      current = nullptr;
      for (auto& s : sections_)
        if (EqualsNoCase(s.name, name)) current = &s;  // later headers of a name add to the first
      if (!current) {
        sections_.push_back(Section{std::string(name), {}});
        current = &sections_.back();
      }
      continue;
    }
    if (!current) continue;
    std::size_t eq = line.find('=');
    std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = (eq == std::string_view::npos) ? std::string_view{} : Trim(line.substr(eq + 1));
    current->entries.push_back(Entry{std::string(key), std::string(StripQuotes(value))});
  }
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  name = Trim(name);
  for (const auto& s : sections_)
    if (EqualsNoCase(s.name, name)) return &s;
  return nullptr;
}

const IniFile::Entry* IniFile::FindEntry(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (!s) return nullptr;
  key = Trim(key);
  for (const auto& e : s->entries)
    if (EqualsNoCase(e.key, key)) return &e;
  return nullptr;
}

std::string IniFile::Get(std::string_view section, std::string_view key,
                         std::string_view defaultValue, std::size_t maxChars) const {
  const Entry* e = FindEntry(section, key);
  return CutUtf8(e ? std::string_view(e->value) : defaultValue, maxChars);
}

int IniFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
  const Entry* e = FindEntry(section, key);
  if (!e) return defaultValue;
  const char* p = e->value.c_str();
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(p, &end, 10);
  if (end == p) return 0;
  if (errno == ERANGE || v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

bool IniFile::Has(std::string_view section, std::string_view key) const {
  return FindEntry(section, key) != nullptr;
}

bool IniFile::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> out;
  for (const auto& s : sections_) out.push_back(s.name);
  return out;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> out;
  const Section* s = FindSection(section);
  if (!s) return out;
  for (const auto& e : s->entries) {
    bool seen = false;
    for (const auto& k : out)
      if (EqualsNoCase(k, e.key)) seen = true;
    if (!seen) out.push_back(e.key);
  }
  return out;
}

std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view defaultValue,
                              std::size_t maxChars) {
  IniFile f;
  f.Load(path);
  return f.Get(section, key, defaultValue, maxChars);
}

}  // namespace ini
