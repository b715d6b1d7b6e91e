#include "h323/codecs/gsm/GsmFrame.h"

namespace h323::gsm {

namespace {

constexpr int kSignature = 0xD;
constexpr int kLarBits[8] = {6, 6, 5, 5, 4, 4, 3, 3};

// Writes fields most significant bit first.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out) {}
  void Put(unsigned value, int bits) {
    acc_ = (acc_ << bits) | (value & ((1u << bits) - 1));
    used_ += bits;
    while (used_ >= 8) {
      used_ -= 8;
      *out_++ = static_cast<uint8_t>(acc_ >> used_);
    }
  }

 private:
  uint8_t* out_;
  uint32_t acc_ = 0;
  int used_ = 0;
};

// Reads fields most significant bit first.
class BitReader {
 public:
  explicit BitReader(const uint8_t* in) : in_(in) {}
  int16_t Get(int bits) {
    while (used_ < bits) {
      acc_ = (acc_ << 8) | *in_++;
      used_ += 8;
    }
    used_ -= bits;
    return static_cast<int16_t>((acc_ >> used_) & ((1u << bits) - 1));
  }

 private:
  const uint8_t* in_;
  uint32_t acc_ = 0;
  int used_ = 0;
};

// Writes fields least significant bit first.
class LsbBitWriter {
 public:
  explicit LsbBitWriter(uint8_t* out) : out_(out) {}
  void Put(unsigned value, int bits) {
    acc_ |= (value & ((1u << bits) - 1)) << used_;
    used_ += bits;
    while (used_ >= 8) {
      *out_++ = static_cast<uint8_t>(acc_);
      acc_ >>= 8;
      used_ -= 8;
    }
  }

 private:
  uint8_t* out_;
  uint32_t acc_ = 0;
  int used_ = 0;
};

// Reads fields least significant bit first.
class LsbBitReader {
 public:
  explicit LsbBitReader(const uint8_t* in) : in_(in) {}
  int16_t Get(int bits) {
    while (used_ < bits) {
      acc_ |= static_cast<uint32_t>(*in_++) << used_;
      used_ += 8;
    }
    const auto v = static_cast<int16_t>(acc_ & ((1u << bits) - 1));
    acc_ >>= bits;
    used_ -= bits;
    return v;
  }

 private:
  const uint8_t* in_;
  uint32_t acc_ = 0;
  int used_ = 0;
};

// The fields of P in their order, through WRITER.
template <typename Writer>
void PutFields(Writer& w, const FrameParams& p) {
  for (int i = 0; i < 8; ++i) w.Put(static_cast<unsigned>(p.larc[i]), kLarBits[i]);
  for (int j = 0; j < kSubframes; ++j) {
    w.Put(static_cast<unsigned>(p.nc[j]), 7);
    w.Put(static_cast<unsigned>(p.bc[j]), 2);
    w.Put(static_cast<unsigned>(p.mc[j]), 2);
    w.Put(static_cast<unsigned>(p.xmaxc[j]), 6);
    for (int i = 0; i < kPulses; ++i) w.Put(static_cast<unsigned>(p.xmc[j * kPulses + i]), 3);
  }
}

// The fields of P in their order, from READER.
template <typename Reader>
void GetFields(Reader& r, FrameParams& p) {
  for (int i = 0; i < 8; ++i) p.larc[i] = r.Get(kLarBits[i]);
  for (int j = 0; j < kSubframes; ++j) {
    p.nc[j] = r.Get(7);
    p.bc[j] = r.Get(2);
    p.mc[j] = r.Get(2);
    p.xmaxc[j] = r.Get(6);
    for (int i = 0; i < kPulses; ++i) p.xmc[j * kPulses + i] = r.Get(3);
  }
}

}  // namespace

void PackFrame(const FrameParams& p, uint8_t* out) {
  BitWriter w(out);
  w.Put(kSignature, 4);
  PutFields(w, p);
}

bool UnpackFrame(const uint8_t* in, FrameParams& p) {
  BitReader r(in);
  if (r.Get(4) != kSignature) return false;
  GetFields(r, p);
  return true;
}

void PackWav49(const FrameParams& first, const FrameParams& second, uint8_t* out) {
  LsbBitWriter w(out);
  PutFields(w, first);
  PutFields(w, second);
}

void UnpackWav49(const uint8_t* in, FrameParams& first, FrameParams& second) {
  LsbBitReader r(in);
  GetFields(r, first);
  GetFields(r, second);
}

}  // namespace h323::gsm
