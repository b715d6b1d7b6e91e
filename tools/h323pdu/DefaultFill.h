// DefaultFill: gives every mandatory component of a generated ASN.1 value a valid minimal value
// (first alternative, lowest number, shortest string), so that messages can be built by
// setting only the components that matter.
#pragma once

#include "h323/per/Desc.h"

namespace h323pdu {

/// Fills VALUE (an object of D's C++ type); optional components stay absent.
void fillDefaults(const h323::per::TypeDesc& d, void* value);

/// Fills a generated structure T.
template <class T>
void fillDefaults(T& value) {
  fillDefaults(T::desc(), &value);
}

}  // namespace h323pdu
