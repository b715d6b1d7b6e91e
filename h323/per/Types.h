// Types: the C++ value types that generated ASN.1 structures are made of.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "h323/per/Desc.h"

namespace h323::per {

/// The value of an ASN.1 NULL.
struct Null {
  bool operator==(const Null&) const = default;
};

/// An OPTIONAL (or DEFAULT, or extension addition) component: a value plus a presence flag.
/// The value is always constructed; `present` says whether it is sent.
template <class T>
struct Optional {
  bool present = false;
  T val{};

  Optional() = default;
  Optional(const T& v) : present(true), val(v) {}  // NOLINT: implicit like std::optional
  Optional& operator=(const T& v) {
    val = v;
    present = true;
    return *this;
  }
  Optional& operator=(T&& v) {
    val = std::move(v);
    present = true;
    return *this;
  }
  /// True when the component is present.
  explicit operator bool() const { return present; }
  /// True when the component is present.
  bool has_value() const { return present; }
  /// Makes the component present with a default value and returns it.
  T& emplace() {
    val = T{};
    present = true;
    return val;
  }
  /// Makes the component present (keeping its value) and returns it.
  T& ensure() {
    present = true;
    return val;
  }
  /// Makes the component absent.
  void reset() {
    present = false;
    val = T{};
  }
  T& operator*() { return val; }
  const T& operator*() const { return val; }
  T* operator->() { return &val; }
  const T* operator->() const { return &val; }
  /// The value (meaningful when present).
  const T& value() const { return val; }
  T& value() { return val; }
};

/// A BIT STRING: `bits` bits, the first in the most significant bit of bytes[0].
struct BitString {
  std::string bytes;
  uint32_t bits = 0;

  /// A bit string of all bits of DATA.
  static BitString fromBytes(std::string_view data);
  /// Bit I (false beyond the end).
  bool get(uint32_t i) const;
  /// Sets bit I, growing the string when needed.
  void set(uint32_t i, bool on);
  bool operator==(const BitString&) const = default;
};

/// An OBJECT IDENTIFIER, kept as its encoded contents octets.
struct ObjectId {
  std::string ber;

  ObjectId() = default;
  /// The identifier with these arcs (the first two combined as usual).
  ObjectId(std::initializer_list<uint32_t> arcs);
  /// The identifier with these arcs.
  static ObjectId fromArcs(const std::vector<uint32_t>& arcs);
  /// Parses "0.0.8.2250.0.4"; false on bad text.
  static bool parse(std::string_view dotted, ObjectId& out);
  /// The arcs; empty when the contents octets are malformed.
  std::vector<uint32_t> arcs() const;
  /// Dotted text, or "<malformed>".
  std::string str() const;
  bool empty() const { return ber.empty(); }
  bool operator==(const ObjectId&) const = default;
};

/// An extension addition that this version does not know, kept as its open-type encoding so
/// that a re-encoded message carries it unchanged.
struct UnknownExtension {
  uint32_t index = 0;    ///< position among the extension additions
  std::string encoding;  ///< the encoded addition (without its length)
  bool operator==(const UnknownExtension&) const = default;
};
using Extensions = std::vector<UnknownExtension>;

/// Base of every generated CHOICE: the index of the chosen alternative and its value on the heap.
class Choice {
 public:
  static constexpr uint32_t kNone = 0xffffffffu;

  explicit Choice(const TypeDesc& d) : desc_(&d) {}
  Choice(const Choice& other);
  Choice(Choice&& other) noexcept;
  Choice& operator=(const Choice& other);
  Choice& operator=(Choice&& other) noexcept;
  ~Choice();

  /// Index of the chosen alternative (kNone when nothing is chosen).
  uint32_t which() const { return index_; }
  /// True when no alternative is chosen.
  bool empty() const { return index_ == kNone; }
  /// Name of the chosen alternative ("" when none, "<unknown>" for an unknown extension).
  const char* alternativeName() const;
  /// Chooses nothing.
  void clear();
  /// Makes alternative I current (keeps its value when it already is) and returns its value.
  void* select(uint32_t i);
  /// Value of alternative I; aborts when another alternative is chosen (check which() first).
  void* get(uint32_t i);
  const void* get(uint32_t i) const;
  /// Value of alternative I, or null when another alternative is chosen.
  const void* find(uint32_t i) const { return index_ == i ? value_ : nullptr; }
  /// Chooses an extension alternative this version does not know, kept as its encoding.
  void setUnknown(uint32_t index, std::string encoding);
  /// The kept encoding when an unknown extension alternative is chosen, else null.
  const std::string* unknownEncoding() const;
  /// The descriptor of this CHOICE type.
  const TypeDesc& typeDesc() const { return *desc_; }
  /// The raw value pointer of the chosen alternative (null for NULL alternatives).
  const void* valuePtr() const { return value_; }
  void* valuePtr() { return value_; }

 private:
  bool known() const { return index_ < desc_->nroot + desc_->next; }
  const TypeDesc* desc_;
  uint32_t index_ = kNone;
  void* value_ = nullptr;
};

}  // namespace h323::per
