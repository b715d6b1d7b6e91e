// Tpkt: TPKT framing (RFC 1006) of H.225.0 call signalling and H.245 on stream sockets.
//
// A frame is octet 3 (version), octet 0 (reserved), a 16-bit big-endian length that counts
// the 4-octet header too, then the payload. The reader works on a byte-stream interface so
// that it runs on sockets and on memory buffers alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace h323::tpkt {

inline constexpr uint8_t kVersion = 3;
inline constexpr size_t kHeaderSize = 4;
/// Largest payload one frame can carry.
inline constexpr size_t kMaxPayload = 0xffff - kHeaderSize;

/// Appends one frame holding PAYLOAD to OUT; false (OUT unchanged) when the payload is too big.
bool appendFrame(const uint8_t* payload, size_t size, std::vector<uint8_t>& out);

/// One frame holding PAYLOAD; empty when the payload is too big.
std::vector<uint8_t> frame(const std::vector<uint8_t>& payload);

/// A blocking byte stream (a connected socket, or a memory buffer in tests).
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  /// Reads exactly SIZE octets; false at end of stream or on an error.
  virtual bool readExact(uint8_t* buf, size_t size) = 0;
  /// Writes all SIZE octets in one write; false on an error.
  virtual bool writeAll(const uint8_t* data, size_t size) = 0;
};

/// What reading a frame gave.
enum class ReadStatus {
  Ok,          ///< a whole frame was read
  Closed,      ///< the stream ended (or failed) before a header
  BadVersion,  ///< the header's first octet is not 3; the 4 header octets were consumed
  BadLength,   ///< the header's length is below 4; the 4 header octets were consumed
  Truncated,   ///< the stream ended inside the payload
};

/// Text for a status, e.g. "bad TPKT version".
const char* statusText(ReadStatus status);

/// Reads one frame from STREAM into PAYLOAD. HEADER (when given) receives the 4 header octets.
ReadStatus readFrame(ByteStream& stream, std::vector<uint8_t>& payload, uint8_t* header = nullptr);

/// Writes PAYLOAD as one frame in a single write; false when it is too big or the write fails.
bool writeFrame(ByteStream& stream, const std::vector<uint8_t>& payload);

/// Incremental frame splitter for data that arrives in pieces (non-blocking sockets, captures).
class FrameReader {
 public:
  enum class Status { NeedMore, Frame, Error };

  /// Adds received octets.
  void feed(const uint8_t* data, size_t size);
  /// Takes the next whole frame's payload. Error (with ERROR set) on a bad header: the stream
  /// is then out of step and the reader stays in error.
  Status next(std::vector<uint8_t>& payload, std::string* error = nullptr);
  /// Octets held that do not yet make a whole frame.
  size_t pending() const { return buf_.size() - start_; }

 private:
  std::vector<uint8_t> buf_;
  size_t start_ = 0;
  bool failed_ = false;
};

/// A ByteStream over memory: reads from a given input, collects writes (for tests and tools).
class MemoryStream : public ByteStream {
 public:
  explicit MemoryStream(std::vector<uint8_t> input = {}) : in_(std::move(input)) {}
  bool readExact(uint8_t* buf, size_t size) override;
  bool writeAll(const uint8_t* data, size_t size) override;
  /// Everything written so far.
  const std::vector<uint8_t>& written() const { return out_; }
  /// Number of writeAll calls.
  size_t writes() const { return writes_; }

 private:
  std::vector<uint8_t> in_;
  size_t pos_ = 0;
  std::vector<uint8_t> out_;
  size_t writes_ = 0;
};

}  // namespace h323::tpkt
