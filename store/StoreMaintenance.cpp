// The store's bulk work: pruning the call history, upgrading old stores, default groups.
#include <cstring>
#include <string>

#include "platform/Trace.h"
#include "store/CallRecord.h"
#include "store/GroupRecord.h"
#include "store/LegacyContactRecord.h"
#include "store/Store.h"

namespace store {

void Store::PruneCalls(int maxCalls, int maxDays, std::time_t now) {
  // Negative limits mean no limit: they must never wipe the history.
  if (maxCalls < 0) maxCalls = 0;
  if (maxDays < 0) maxDays = 0;
  Session session(*this);
  if (!session) return;
  const std::time_t cutoff = maxDays ? now - static_cast<std::time_t>(maxDays) * 86400 : 0;
  const int counter = GetRecordCount(CallRecord::kKind);
  int kept = 0;
  bool pruning = false;
  int deleted = 0;
  for (int n = counter - 1; n >= 0; --n) {
    CallRecord call;
    if (!GetRecord(n, call)) continue;
    if (!pruning) {
      const bool withinCount = maxCalls == 0 || kept + 1 <= maxCalls;
      const bool withinAge = maxDays == 0 || static_cast<std::time_t>(call.Time()) >= cutoff;
      if (withinCount && withinAge) {
        ++kept;
        continue;
      }
      pruning = true;
    }
    if (DeleteRecord(CallRecord::kKind, n)) ++deleted;
  }
  if (deleted) QTRACE(4, "STORE", "pruned " << deleted << " call records, kept " << kept);
}

void Store::UpgradeStore(int storedVersion, const StoreTexts& texts) {
  if (storedVersion >= kCurrentVersion) return;
  Session session(*this);
  if (!session) return;
  QTRACE(3, "STORE", "upgrading the store from version " << storedVersion);
  const int contacts = GetRecordCount(ContactRecord::kKind);
  int converted = 0;
  for (int n = 0; n < contacts; ++n) {
    std::string raw;
    if (!ReadRaw(RecordKey(ContactRecord::kKind, n), raw)) continue;
    if (raw.size() != LegacyContactRecord::kSize) {
      // Not an old contact: rewriting it with the old field map would destroy it.
      QTRACE(2, "STORE", "contact " << n << " has " << raw.size()
                                    << " bytes, not the old layout; left as it is");
      continue;
    }
    LegacyContactRecord old;
    std::memcpy(old.bytes.data(), raw.data(), LegacyContactRecord::kSize);
    if (storedVersion < 96) {
      old.ConvertTextsFromCp1251();
      PutRecord(ContactRecord::kKind, n, old.bytes.data(), LegacyContactRecord::kSize);
    }
    if (PutRecord(n, old.ToContactRecord(texts))) ++converted;
  }
  std::string username;
  GetText("Username", username);
  PutText("Username", "777" + username);
  PutInt("Version", kCurrentVersion);
  QTRACE(3, "STORE", "store upgraded to version " << kCurrentVersion << ", " << converted
                                                  << " contacts converted");
}

void Store::EnsureDefaultGroups(const StoreTexts& texts) {
  Session session(*this);
  if (!session) return;
  if (GetRecordCount(GroupRecord::kKind) > 2) return;
  const std::string* names[] = {&texts.friends, &texts.business, &texts.blackList};
  for (int n = 0; n < 3; ++n) {
    GroupRecord group;
    group.SetName(*names[n]);
    PutRecord(n, group);
  }
  SetRecordCount(GroupRecord::kKind, 3);
  QTRACE(3, "STORE", "default groups written");
}

}  // namespace store
