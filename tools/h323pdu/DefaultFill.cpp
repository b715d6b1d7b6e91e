#include "DefaultFill.h"

#include <string>

#include "h323/per/Types.h"

namespace h323pdu {

using namespace h323::per;

namespace {

void fill(const TypeDesc& d, void* v, int depth) {
  if (depth > 64) return;
  size_t minSize = d.hasLb && d.lb > 0 ? static_cast<size_t>(d.lb) : 0;
  switch (d.kind) {
    case Kind::Null:
      return;
    case Kind::Boolean:
      *static_cast<bool*>(v) = false;
      return;
    case Kind::Integer:
      *static_cast<int64_t*>(v) = d.hasLb ? d.lb : (d.hasUb && d.ub < 0 ? d.ub : 0);
      return;
    case Kind::Enumerated:
      *static_cast<uint32_t*>(v) = 0;
      return;
    case Kind::BitString: {
      BitString& b = *static_cast<BitString*>(v);
      b.bits = static_cast<uint32_t>(minSize);
      b.bytes.assign((minSize + 7) / 8, '\0');
      return;
    }
    case Kind::OctetString:
      static_cast<std::string*>(v)->assign(minSize, '\0');
      return;
    case Kind::CharString:
      static_cast<std::string*>(v)->assign(minSize, d.alphabet ? d.alphabet[d.alphaSize > 1 ? 1 : 0] : 'a');
      return;
    case Kind::BMPString:
      static_cast<std::u16string*>(v)->assign(minSize, u'a');
      return;
    case Kind::ObjectId:
      *static_cast<ObjectId*>(v) = ObjectId{0, 0, 8, 2250, 0, 7};
      return;
    case Kind::Open:
      fill(*d.elem, v, depth + 1);
      return;
    case Kind::Sequence:
      for (uint32_t i = 0; i < d.nroot; ++i) {
        const FieldDesc& f = d.fields[i];
        if (f.present != kNoFlag) continue;
        fill(*f.type, static_cast<char*>(v) + f.offset, depth + 1);
      }
      return;
    case Kind::SequenceOf:
      d.vec->resize(v, minSize);
      for (size_t i = 0; i < minSize; ++i) fill(*d.elem, d.vec->at(v, i), depth + 1);
      return;
    case Kind::Choice: {
      Choice& c = *static_cast<Choice*>(v);
      void* alt = c.select(0);
      if (alt) fill(*d.alts[0].type, alt, depth + 1);
      return;
    }
  }
}

}  // namespace

void fillDefaults(const TypeDesc& d, void* value) { fill(d, value, 0); }

}  // namespace h323pdu
