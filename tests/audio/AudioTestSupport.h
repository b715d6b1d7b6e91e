// Helpers of the audio tests: a scratch directory per test, the ALSA file devices' output
// files, and WAVE files to play.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace audiotest {

/// Name of the test configuration's file device and of its default device.
inline const char* const kFileDevice = "Quorvel Test File Device";
inline const char* const kNullDevice = "Quorvel Test Null Device";
inline const char* const kDefaultDevice = "Test Default Device";

/// A scratch directory removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/quorvel-audio-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "/tmp";
  }
  ~ScratchDir() {
    std::string command = "rm -rf '" + path_ + "'";
    if (path_ != "/tmp") (void)std::system(command.c_str());
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// The whole content of PATH (empty when missing).
inline std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Name of the Nth further output file of a file device (ALSA numbers them PATH.0001, ...).
inline std::string NumberedOutput(const std::string& path, int n) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%04d", n);
  return path + suffix;
}

/// Everything a file device wrote to PATH: each opening of the device writes a file of its own
/// (PATH, then PATH.0001, PATH.0002, ...); their contents in order.
inline std::vector<char> ReadDeviceOutput(const std::string& path) {
  std::vector<char> all = ReadAll(path);
  for (int n = 1; n < 10000; ++n) {
    std::ifstream probe(NumberedOutput(path, n), std::ios::binary);
    if (!probe) break;
    std::vector<char> more = ReadAll(NumberedOutput(path, n));
    all.insert(all.end(), more.begin(), more.end());
  }
  return all;
}

/// Removes what a file device wrote to PATH.
inline void RemoveDeviceOutput(const std::string& path) {
  std::remove(path.c_str());
  for (int n = 1; n < 10000; ++n)
    if (std::remove(NumberedOutput(path, n).c_str()) != 0) break;
}

/// Everything a file device wrote to PATH, as 16-bit little-endian samples.
inline std::vector<std::int16_t> ReadSamples(const std::string& path) {
  std::vector<char> bytes = ReadDeviceOutput(path);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return samples;
}

inline void PutLe16(std::vector<char>& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void PutLe32(std::vector<char>& out, std::uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

/// Fields of a WAVE header, canonical by default.
struct WaveFields {
  unsigned formatTag = 1;
  unsigned channels = 1;
  unsigned rate = 8000;
  unsigned bits = 16;
  std::uint32_t fmtSize = 16;
  std::uint32_t dataSize = 0xFFFFFFFF;  // filled in from the data when left at this value
  unsigned blockAlign = 0;              // computed when 0
};

/// A WAVE file image: the 44-byte header (or, with fmtSize 18, the longer layout) and DATA.
inline std::vector<char> MakeWave(const WaveFields& fields, const std::vector<char>& data) {
  std::vector<char> out;
  unsigned align = fields.blockAlign ? fields.blockAlign : fields.channels * fields.bits / 8;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  PutLe32(out, static_cast<std::uint32_t>(36 + data.size()));
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe32(out, fields.fmtSize);
  PutLe16(out, fields.formatTag);
  PutLe16(out, fields.channels);
  PutLe32(out, fields.rate);
  PutLe32(out, fields.rate * align);
  PutLe16(out, align);
  PutLe16(out, fields.bits);
  for (std::uint32_t extra = 16; extra < fields.fmtSize; ++extra) out.push_back(0);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutLe32(out, fields.dataSize == 0xFFFFFFFF ? static_cast<std::uint32_t>(data.size()) : fields.dataSize);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

/// Writes BYTES to PATH.
inline void WriteFile(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// BYTES bytes of a recognisable pattern (byte i is i * 7 + 3).
inline std::vector<char> Pattern(std::size_t bytes) {
  std::vector<char> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(i * 7 + 3);
  return data;
}

/// Points the test configuration's file device (and its default device) at files in DIR.
inline void RouteDevices(const ScratchDir& dir) {
  setenv("QUORVEL_ALSA_OUT", dir.File("out.raw").c_str(), 1);
  setenv("QUORVEL_ALSA_DEFAULT_OUT", dir.File("default.raw").c_str(), 1);
  setenv("QUORVEL_ALSA_IN", dir.File("in.raw").c_str(), 1);
}

}  // namespace audiotest
