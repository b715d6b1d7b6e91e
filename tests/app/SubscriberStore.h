// The program's store as the process tests prepare it: the subscriber 777100001 with the
// password secret1, which the general dialog accepts, and no question at start.
#pragma once

#include <functional>

#include "store/Store.h"
#include "tests/app/ProgramFixture.h"

namespace testing_support {

/// The store password of the program when no other is set.
inline constexpr const char* kStorePassword = "mirta' dovels";

/// Writes the subscriber into FX's store, with the callto check and the automatic update
/// check off; MORE adds or overrides settings. False when the store does not open.
inline bool WriteSubscriberStore(const ProgramFixture& fx, const std::function<void(store::Store&)>& more = {}) {
  store::Store s(fx.StorePath().toStdString(), kStorePassword);
  auto session = s.OpenStore();
  if (!session.IsOpen()) return false;
  s.PutInt("Version", 98);
  s.PutText("Username", "777100001");
  s.PutText("Password", "secret1");
  s.PutInt("NeedCheckCallTo", 0);
  s.PutInt("CheckForUpdates", 0);
  if (more) more(s);
  return true;
}

}  // namespace testing_support
