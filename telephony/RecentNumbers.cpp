#include "telephony/RecentNumbers.h"

#include "platform/Trace.h"

namespace telephony {
namespace {

std::string SlotKey(int slot) { return "Recent" + std::to_string(slot); }

}  // namespace

RecentNumbers::RecentNumbers() {
  for (int i = 0; i < kDefaultSize; ++i) slots_.append(QString());
}

QString RecentNumbers::At(int slot) const {
  return slot >= 0 && slot < Size() ? slots_[slot] : QString();
}

void RecentNumbers::AddRecentNumber(const QString& number) {
  const qsizetype at = slots_.indexOf(number);
  if (at >= 0) {
    slots_.move(at, 0);
    return;
  }
  slots_.removeLast();
  slots_.prepend(number);
}

void RecentNumbers::LoadRecentNumbers(store::Store& store) {
  *this = RecentNumbers();
  auto session = store.OpenStore();
  if (!session) {
    QTRACE(2, "DIAL", "recent numbers not loaded: the store cannot be opened");
    return;
  }
  int size = kDefaultSize;
  store.GetInt("RecentSize", size);
  if (size < 1) size = kDefaultSize;
  if (size > kMaxSize) size = kMaxSize;
  slots_.clear();
  for (int i = 0; i < size; ++i) {
    std::string number;
    slots_.append(store.GetText(SlotKey(i), number) ? QString::fromStdString(number) : QString());
  }
}

bool RecentNumbers::SaveRecentNumbers(store::Store& store) const {
  auto session = store.OpenStore();
  if (!session || !store.PutInt("RecentSize", Size())) {
    QTRACE(2, "DIAL", "recent numbers not saved: the store cannot be written");
    return false;
  }
  bool ok = true;
  for (int i = 0; i < Size(); ++i)
    if (!slots_[i].isEmpty()) ok = store.PutText(SlotKey(i), slots_[i].toStdString()) && ok;
  return ok;
}

}  // namespace telephony
