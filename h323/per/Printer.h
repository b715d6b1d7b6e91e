// Printer: a readable text tree of a generated ASN.1 value, with the field names of the modules.
#pragma once

#include <string>

#include "h323/per/Desc.h"

namespace h323::per {

/// The value tree of VALUE (an object of D's C++ type), one component per line, two spaces of
/// indentation per level, ending with a newline.
std::string toText(const TypeDesc& d, const void* value);

/// The value tree of a generated structure T.
template <class T>
std::string toText(const T& value) {
  return toText(T::desc(), &value);
}

/// UTF-8 form of a BMPString value.
std::string toUtf8(const std::u16string& s);

/// BMPString value of UTF-8 text (invalid sequences become U+FFFD; characters beyond the
/// Basic Multilingual Plane become U+FFFD as BMPString cannot hold them).
std::u16string fromUtf8(const std::string& s);

}  // namespace h323::per
