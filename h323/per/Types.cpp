#include "h323/per/Types.h"

#include <cstdio>
#include <cstdlib>

namespace h323::per {

BitString BitString::fromBytes(std::string_view data) {
  BitString b;
  b.bytes.assign(data.data(), data.size());
  b.bits = static_cast<uint32_t>(data.size() * 8);
  return b;
}

bool BitString::get(uint32_t i) const {
  if (i >= bits || i / 8 >= bytes.size()) return false;
  return (static_cast<uint8_t>(bytes[i / 8]) >> (7 - i % 8)) & 1;
}

void BitString::set(uint32_t i, bool on) {
  if (i >= bits) bits = i + 1;
  if (bytes.size() < (bits + 7) / 8) bytes.resize((bits + 7) / 8, '\0');
  uint8_t mask = static_cast<uint8_t>(0x80u >> (i % 8));
  uint8_t byte = static_cast<uint8_t>(bytes[i / 8]);
  bytes[i / 8] = static_cast<char>(on ? (byte | mask) : (byte & ~mask));
}

namespace {

void appendArc(std::string& out, uint64_t v) {
  char tmp[10];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>(v & 0x7f);
    v >>= 7;
  } while (v);
  while (n > 0) {
    --n;
    out.push_back(static_cast<char>(tmp[n] | (n ? 0x80 : 0)));
  }
}

}  // namespace

ObjectId::ObjectId(std::initializer_list<uint32_t> arcs) : ObjectId(fromArcs(std::vector<uint32_t>(arcs))) {}

ObjectId ObjectId::fromArcs(const std::vector<uint32_t>& arcs) {
  ObjectId id;
  if (arcs.empty()) return id;
  uint64_t first = static_cast<uint64_t>(arcs[0]) * 40 + (arcs.size() > 1 ? arcs[1] : 0);
  appendArc(id.ber, first);
  for (size_t i = 2; i < arcs.size(); ++i) appendArc(id.ber, arcs[i]);
  return id;
}

bool ObjectId::parse(std::string_view dotted, ObjectId& out) {
  std::vector<uint32_t> arcs;
  uint64_t cur = 0;
  bool digit = false;
  for (char c : dotted) {
    if (c >= '0' && c <= '9') {
      cur = cur * 10 + static_cast<uint64_t>(c - '0');
      if (cur > 0xffffffffu) return false;
      digit = true;
    } else if (c == '.' && digit) {
      arcs.push_back(static_cast<uint32_t>(cur));
      cur = 0;
      digit = false;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  arcs.push_back(static_cast<uint32_t>(cur));
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) return false;
  out = fromArcs(arcs);
  return true;
}

std::vector<uint32_t> ObjectId::arcs() const {
  std::vector<uint32_t> out;
  uint64_t v = 0;
  bool first = true;

  for (char ch : ber) {
    uint8_t c = static_cast<uint8_t>(ch);
    v = (v << 7) | (c & 0x7f);
    if (v > 0xffffffffull * 40) return {};
    if (c & 0x80) continue;
    if (first) {
      uint32_t a = v < 40 ? 0 : v < 80 ? 1 : 2;
      out.push_back(a);
      out.push_back(static_cast<uint32_t>(v - 40ull * a));
      first = false;
    } else {
      if (v > 0xffffffffu) return {};
      out.push_back(static_cast<uint32_t>(v));
    }
    v = 0;

  }
  if (!ber.empty() && (static_cast<uint8_t>(ber.back()) & 0x80)) return {};
  return out;
}

std::string ObjectId::str() const {
  std::vector<uint32_t> a = arcs();
  if (a.empty()) return ber.empty() ? std::string() : std::string("<malformed>");
  std::string s;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i) s.push_back('.');
    s += std::to_string(a[i]);
  }
  return s;
}

// ---- Choice ----

Choice::Choice(const Choice& other) : desc_(other.desc_) { *this = other; }

Choice::Choice(Choice&& other) noexcept : desc_(other.desc_), index_(other.index_), value_(other.value_) {
  other.index_ = kNone;
  other.value_ = nullptr;
}

Choice& Choice::operator=(const Choice& other) {
  if (this == &other) return *this;
  clear();
  desc_ = other.desc_;
  if (other.index_ == kNone) return *this;
  if (other.known()) {
    if (other.value_) value_ = desc_->alts[other.index_].ops->clone(other.value_);
  } else {
    value_ = new std::string(*static_cast<const std::string*>(other.value_));
  }
  index_ = other.index_;
  return *this;
}

Choice& Choice::operator=(Choice&& other) noexcept {
  if (this == &other) return *this;
  clear();
  desc_ = other.desc_;
  index_ = other.index_;
  value_ = other.value_;
  other.index_ = kNone;
  other.value_ = nullptr;
  return *this;
}

Choice::~Choice() { clear(); }

const char* Choice::alternativeName() const {
  if (index_ == kNone) return "";
  return known() ? desc_->alts[index_].name : "<unknown>";
}

void Choice::clear() {
  if (value_) {
    if (known())
      desc_->alts[index_].ops->destroy(value_);
    else
      delete static_cast<std::string*>(value_);
  }
  value_ = nullptr;
  index_ = kNone;
}

void* Choice::select(uint32_t i) {
  if (index_ == i) return value_;
  clear();
  if (i >= desc_->nroot + desc_->next) {
    std::fprintf(stderr, "h323::per::Choice: %s has no alternative %u\n", desc_->name, i);
    std::abort();
  }
  const AltDesc& alt = desc_->alts[i];
  if (alt.type->kind != Kind::Null) value_ = alt.ops->create();
  index_ = i;
  return value_;
}

void* Choice::get(uint32_t i) { return const_cast<void*>(static_cast<const Choice*>(this)->get(i)); }

const void* Choice::get(uint32_t i) const {
  if (index_ != i) {
    std::fprintf(stderr, "h323::per::Choice: %s holds %s, not alternative %u\n", desc_->name,
                 alternativeName(), i);
    std::abort();
  }
  return value_;
}

void Choice::setUnknown(uint32_t index, std::string encoding) {
  clear();
  value_ = new std::string(std::move(encoding));
  index_ = index;
}

const std::string* Choice::unknownEncoding() const {
  if (index_ == kNone || known()) return nullptr;
  return static_cast<const std::string*>(value_);
}

}  // namespace h323::per
