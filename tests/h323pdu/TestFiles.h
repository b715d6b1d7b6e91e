// Helpers shared by the H.323 message tests: fixture files and hex conversion.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace h323test {

/// The contents of tests/h323pdu/fixtures/NAME (empty when missing).
inline std::vector<uint8_t> fixture(const std::string& name) {
  const char* src = std::getenv("QUORVEL_SOURCE_DIR");
  std::string path = std::string(src ? src : ".") + "/tests/h323pdu/fixtures/" + name;
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

/// "0a ff" -> {0x0a, 0xff}; blanks ignored.
inline std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

/// {0x0a, 0xff} -> "0a ff".
inline std::string hexOf(const std::vector<uint8_t>& data) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i) s += ' ';
    s += d[data[i] >> 4];
    s += d[data[i] & 15];
  }
  return s;
}

}  // namespace h323test
