// RecentNumbers: the numbers dialled last, most recent first, kept in the store as
// "RecentSize" and "Recent0", "Recent1", ... (already translated).
#pragma once

#include <QString>
#include <QStringList>

#include "store/Store.h"

namespace telephony {

class RecentNumbers {
 public:
  static constexpr int kDefaultSize = 10;
  static constexpr int kMaxSize = 30;

  /// kDefaultSize empty slots.
  RecentNumbers();

  /// recentSize: the number of slots (1 to 30).
  int Size() const { return static_cast<int>(slots_.size()); }
  /// The number in SLOT (0 = most recent); empty for an empty or unknown slot.
  QString At(int slot) const;
  /// Every slot, most recent first.
  const QStringList& Slots() const { return slots_; }

  /// Puts NUMBER in slot 0: taken out of its slot when already listed, otherwise the last
  /// slot's number is dropped.
  void AddRecentNumber(const QString& number);
  /// Reads RecentSize (below 1: 10, above 30: 30) and the slots in one session; a store that
  /// cannot be opened gives 10 empty slots.
  void LoadRecentNumbers(store::Store& store);
  /// Writes RecentSize and every non-empty slot in one session; false when the store cannot
  /// be opened.
  bool SaveRecentNumbers(store::Store& store) const;

 private:
  QStringList slots_;
};

}  // namespace telephony
