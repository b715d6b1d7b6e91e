// ContactEntry: one contact of the address book as loaded from the store.
#pragma once

#include "store/ContactRecord.h"

namespace contacts {

struct ContactEntry {
  int number = -1;               // record number in the store
  store::ContactRecord record;   // a copy of the stored record
};

}  // namespace contacts
