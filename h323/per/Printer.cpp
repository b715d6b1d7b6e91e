#include "h323/per/Printer.h"

#include <cstdio>

#include "h323/per/Types.h"

namespace h323::per {
namespace {

void hex(std::string& out, const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
}

void quoted(std::string& out, const std::string& s) {
  out += '"';
  for (char ch : s) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  out += '"';
}

/// The text of S when it is printable ASCII (trailing NULs allowed), else empty.
std::string printableText(const std::string& s) {
  size_t end = s.size();
  while (end > 0 && s[end - 1] == '\0') --end;
  if (end < 2) return {};
  for (size_t i = 0; i < end; ++i) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    if (c < 0x20 || c > 0x7e) return {};
  }
  return s.substr(0, end);
}

class Printer {
 public:
  std::string out;

  void line(int depth, const std::string& label) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += label;
  }

  void field(int depth, const std::string& label, const TypeDesc& d, const void* v) {
    if (depth > 200) {
      line(depth, label + " ...\n");
      return;
    }
    switch (d.kind) {
      case Kind::Null:
        line(depth, label + "\n");
        return;
      case Kind::Boolean:
        line(depth, label + " = " + (*static_cast<const bool*>(v) ? "true" : "false") + "\n");
        return;
      case Kind::Integer:
        line(depth, label + " = " + std::to_string(*static_cast<const int64_t*>(v)) + "\n");
        return;
      case Kind::Enumerated: {
        uint32_t e = *static_cast<const uint32_t*>(v);
        std::string name = e < d.nroot + d.next ? d.names[e] : "<extension " + std::to_string(e - d.nroot) + ">";
        line(depth, label + " = " + name + "\n");
        return;
      }
      case Kind::BitString: {
        const BitString& b = *static_cast<const BitString*>(v);
        std::string s = label + " = '";
        hex(s, b.bytes);
        s += "'H (" + std::to_string(b.bits) + " bits)\n";
        line(depth, s);
        return;
      }
      case Kind::OctetString: {
        const std::string& o = *static_cast<const std::string*>(v);
        std::string s = label + " = ";
        if (o.empty()) s += "''H";
        hex(s, o);
        std::string text = printableText(o);
        if (!text.empty()) {
          s += "  ";
          quoted(s, text);
        }
        line(depth, s + "\n");
        return;
      }
      case Kind::CharString: {
        std::string s = label + " = ";
        quoted(s, *static_cast<const std::string*>(v));
        line(depth, s + "\n");
        return;
      }
      case Kind::BMPString: {
        std::string s = label + " = ";
        quoted(s, toUtf8(*static_cast<const std::u16string*>(v)));
        line(depth, s + "\n");
        return;
      }
      case Kind::ObjectId:
        line(depth, label + " = " + static_cast<const ObjectId*>(v)->str() + "\n");
        return;
      case Kind::Open:
        field(depth, label, *d.elem, v);
        return;
      case Kind::Choice: {
        const Choice& c = *static_cast<const Choice*>(v);
        if (c.empty()) {
          line(depth, label + " = <none>\n");
        } else if (const std::string* raw = c.unknownEncoding()) {
          std::string s = label + " = <unknown extension " + std::to_string(c.which() - d.nroot) + "> ";
          hex(s, *raw);
          line(depth, s + "\n");
        } else {
          const AltDesc& alt = d.alts[c.which()];
          static const Null kNull;
          field(depth, label.empty() ? alt.name : label + " " + alt.name, *alt.type,
                c.valuePtr() ? c.valuePtr() : &kNull);
        }
        return;
      }
      case Kind::SequenceOf: {
        size_t n = d.vec->size(v);
        line(depth, label + " [" + std::to_string(n) + "] {" + (n ? "\n" : "}\n"));
        if (!n) return;
        for (size_t i = 0; i < n; ++i) {
          std::string idx(1, '[');
          idx += std::to_string(i);
          idx += ']';
          field(depth + 1, idx, *d.elem, d.vec->cat(v, i));
        }
        line(depth, "}\n");
        return;
      }
      case Kind::Sequence: {
        line(depth, label + " {\n");
        uint32_t total = d.nroot + d.next;
        for (uint32_t i = 0; i < total; ++i) {
          const FieldDesc& f = d.fields[i];
          const char* base = static_cast<const char*>(v);
          if (f.present != kNoFlag && !*reinterpret_cast<const bool*>(base + f.present)) continue;
          field(depth + 1, f.name, *f.type, base + f.offset);
        }
        if (d.ext) {
          const Extensions& ext = *reinterpret_cast<const Extensions*>(static_cast<const char*>(v) + d.extOffset);
          for (const UnknownExtension& u : ext) {
            std::string s = "<unknown extension " + std::to_string(u.index) + "> = ";
            hex(s, u.encoding);
            line(depth + 1, s + "\n");
          }
        }
        line(depth, "}\n");
        return;
      }
    }
  }
};

}  // namespace

std::string toText(const TypeDesc& d, const void* value) {
  Printer p;
  p.field(0, d.name, d, value);
  return p.out;
}

std::string toUtf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    uint32_t u = c;
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xc0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3f));
    } else {
      out += static_cast<char>(0xe0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (u & 0x3f));
    }
  }
  return out;
}

std::u16string fromUtf8(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    uint32_t u = 0xfffd;
    size_t len = 1;
    if (c < 0x80) {
      u = c;
    } else if ((c & 0xe0) == 0xc0 && i + 1 < s.size()) {
      u = ((c & 0x1fu) << 6) | (static_cast<uint8_t>(s[i + 1]) & 0x3fu);
      len = 2;
    } else if ((c & 0xf0) == 0xe0 && i + 2 < s.size()) {
      u = ((c & 0x0fu) << 12) | ((static_cast<uint8_t>(s[i + 1]) & 0x3fu) << 6) | (static_cast<uint8_t>(s[i + 2]) & 0x3fu);
      len = 3;
    } else if ((c & 0xf8) == 0xf0 && i + 3 < s.size()) {
      u = 0xfffd;
      len = 4;
    }
    out += static_cast<char16_t>(u);
    i += len;
  }
  return out;
}

}  // namespace h323::per
