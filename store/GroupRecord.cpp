#include "store/GroupRecord.h"

#include "store/RecordField.h"

namespace store {

std::string GroupRecord::Name() const { return ReadTextField(bytes.data(), kSize); }
void GroupRecord::SetName(std::string_view text) { WriteTextField(bytes.data(), kSize, text); }

}  // namespace store
