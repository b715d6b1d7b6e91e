#include "store/CallRecord.h"

#include "store/RecordField.h"

namespace store {

std::int32_t CallRecord::Flags() const { return ReadInt32(&bytes[kFlagsOffset]); }
void CallRecord::SetFlags(std::int32_t flags) { WriteInt32(&bytes[kFlagsOffset], flags); }
std::int32_t CallRecord::Duration() const { return ReadInt32(&bytes[kDurationOffset]); }
void CallRecord::SetDuration(std::int32_t seconds) { WriteInt32(&bytes[kDurationOffset], seconds); }
std::int32_t CallRecord::EndReason() const { return ReadInt32(&bytes[kEndReasonOffset]); }
void CallRecord::SetEndReason(std::int32_t reason) { WriteInt32(&bytes[kEndReasonOffset], reason); }
std::int32_t CallRecord::Time() const { return ReadInt32(&bytes[kTimeOffset]); }
void CallRecord::SetTime(std::int32_t seconds) { WriteInt32(&bytes[kTimeOffset], seconds); }
std::string CallRecord::RemoteParty() const { return ReadTextField(&bytes[kRemotePartyOffset], kRemotePartySize); }
void CallRecord::SetRemoteParty(std::string_view text) { WriteTextField(&bytes[kRemotePartyOffset], kRemotePartySize, text); }
std::string CallRecord::MessageFile() const { return ReadTextField(&bytes[kMessageFileOffset], kMessageFileSize); }
void CallRecord::SetMessageFile(std::string_view name) { WriteTextField(&bytes[kMessageFileOffset], kMessageFileSize, name); }

}  // namespace store
