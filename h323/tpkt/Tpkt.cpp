#include "h323/tpkt/Tpkt.h"

#include <cstring>

namespace h323::tpkt {

bool appendFrame(const uint8_t* payload, size_t size, std::vector<uint8_t>& out) {
  if (size > kMaxPayload) return false;
  size_t len = size + kHeaderSize;
  out.reserve(out.size() + len);
  out.push_back(kVersion);
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(len >> 8));
  out.push_back(static_cast<uint8_t>(len));
  out.insert(out.end(), payload, payload + size);
  return true;
}

std::vector<uint8_t> frame(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out;
  appendFrame(payload.data(), payload.size(), out);
  return out;
}

const char* statusText(ReadStatus status) {
  switch (status) {
    case ReadStatus::Ok: return "ok";
    case ReadStatus::Closed: return "connection closed";
    case ReadStatus::BadVersion: return "bad TPKT version";
    case ReadStatus::BadLength: return "TPKT length below 4";
    case ReadStatus::Truncated: return "connection closed inside a TPKT frame";
  }
  return "?";
}

ReadStatus readFrame(ByteStream& stream, std::vector<uint8_t>& payload, uint8_t* header) {
  uint8_t h[kHeaderSize];
  payload.clear();
  if (!stream.readExact(h, sizeof h)) return ReadStatus::Closed;
  if (header) std::memcpy(header, h, sizeof h);
  if (h[0] != kVersion) return ReadStatus::BadVersion;
  size_t len = (static_cast<size_t>(h[2]) << 8) | h[3];
  if (len < kHeaderSize) return ReadStatus::BadLength;
  payload.resize(len - kHeaderSize);
  if (!payload.empty() && !stream.readExact(payload.data(), payload.size())) {
    payload.clear();
    return ReadStatus::Truncated;
  }
  return ReadStatus::Ok;
}

bool writeFrame(ByteStream& stream, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out;
  if (!appendFrame(payload.data(), payload.size(), out)) return false;
  return stream.writeAll(out.data(), out.size());
}

void FrameReader::feed(const uint8_t* data, size_t size) {
  if (failed_) return;
  if (start_ > 0 && start_ == buf_.size()) {
    buf_.clear();
    start_ = 0;
  }
  buf_.insert(buf_.end(), data, data + size);
}

FrameReader::Status FrameReader::next(std::vector<uint8_t>& payload, std::string* error) {
  if (failed_) {
    if (error) *error = "TPKT stream out of step";
    return Status::Error;
  }
  if (pending() < kHeaderSize) return Status::NeedMore;
  const uint8_t* h = buf_.data() + start_;
  if (h[0] != kVersion) {
    failed_ = true;
    if (error) *error = "bad TPKT version " + std::to_string(h[0]);
    return Status::Error;
  }
  size_t len = (static_cast<size_t>(h[2]) << 8) | h[3];
  if (len < kHeaderSize) {
    failed_ = true;
    if (error) *error = "TPKT length " + std::to_string(len) + " below 4";
    return Status::Error;
  }
  if (pending() < len) return Status::NeedMore;
  payload.assign(h + kHeaderSize, h + len);
  start_ += len;
  if (start_ == buf_.size()) {
    buf_.clear();
    start_ = 0;
  } else if (start_ > 65536) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<ptrdiff_t>(start_));
    start_ = 0;
  }
  return Status::Frame;
}

bool MemoryStream::readExact(uint8_t* buf, size_t size) {
  if (size > in_.size() - pos_) {
    pos_ = in_.size();
    return false;
  }
  std::memcpy(buf, in_.data() + pos_, size);
  pos_ += size;
  return true;
}

bool MemoryStream::writeAll(const uint8_t* data, size_t size) {
  out_.insert(out_.end(), data, data + size);
  ++writes_;
  return true;
}

}  // namespace h323::tpkt
