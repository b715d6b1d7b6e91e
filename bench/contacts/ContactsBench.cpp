// Address book and call list speed: a rebuild of 2,000 contacts in 20 groups, a reload of
// 10,000 calls and a number lookup against 2,000 contacts.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <ctime>
#include <memory>
#include <string>

#include "contacts/CAddressTree.h"
#include "contacts/CCallList.h"
#include "contacts/ContactsHost.h"
#include "core/Settings.h"
#include "store/CallRecord.h"
#include "store/ContactRecord.h"
#include "store/GroupRecord.h"
#include "store/Store.h"

namespace {

class NullHost : public contacts::ContactsHost {
 public:
  void DialNumber(const QString&) override {}
  void DialNumberAsIs(const QString&) override {}
  void ShowNumberMenu(const store::ContactRecord&, const QPoint&) override {}
  void PlayMessage(const QString&) override {}
  void EscapePressed() override {}
  QString RecordingsDirectory() const override { return QStringLiteral("Messages"); }
};

/// A store with 20 groups, 2,000 contacts (numbers 7495000nnnn) and 10,000 calls.
struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<store::Store> store;
  NullHost host;
  core::Settings settings;

  Fixture() {
    store = std::make_unique<store::Store>((dir.path() + "/bench.db").toStdString(), "pw");
    auto session = store->OpenStore();
    for (int g = 0; g < 20; ++g) {
      store::GroupRecord group;
      group.SetName("Group " + std::to_string(g));
      store->AppendRecord(group);
    }
    for (int i = 0; i < 2000; ++i) {
      store::ContactRecord c;
      c.SetName("Contact " + std::to_string((i * 7919) % 2000));
      c.SetGroup("Group " + std::to_string(i % 20));
      c.SetH323Id(std::to_string(7770000 + i));
      c.SetPhone(1, std::to_string(74950000000LL + i));
      c.SetPhone(2, std::to_string(74960000000LL + i));
      c.SetPhoneLabel(2, "work");
      store->AppendRecord(c);
    }
    const auto now = static_cast<std::int32_t>(std::time(nullptr));
    for (int i = 0; i < 10000; ++i) {
      store::CallRecord r;
      r.SetFlags(i % 4);
      r.SetTime(now - (10000 - i) * 60);
      r.SetDuration(i % 300);
      r.SetRemoteParty("Somebody (+7 (495) " + std::to_string(i % 3000) + ")");
      if (i % 10 == 0) r.SetMessageFile("msg" + std::to_string(i) + ".wav");
      store->AppendRecord(r);
    }
  }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void BM_Rebuild2000Contacts(benchmark::State& state) {
  Fixture& f = Data();
  contacts::CAddressTree tree(*f.store, f.host);
  for (auto _ : state) {
    tree.Rebuild();
    benchmark::DoNotOptimize(tree.topLevelItemCount());
  }
}
BENCHMARK(BM_Rebuild2000Contacts)->Unit(benchmark::kMillisecond);

void BM_ReloadCalls10000(benchmark::State& state) {
  Fixture& f = Data();
  contacts::CAddressTree tree(*f.store, f.host);
  tree.Rebuild();
  contacts::CCallList list(*f.store, f.settings, f.host);
  list.SetAddressTree(&tree);
  for (auto _ : state) {
    list.ReloadCalls();
    benchmark::DoNotOptimize(list.RowCount());
  }
}
BENCHMARK(BM_ReloadCalls10000)->Unit(benchmark::kMillisecond);

void BM_SetFilter10000(benchmark::State& state) {
  Fixture& f = Data();
  contacts::CAddressTree tree(*f.store, f.host);
  tree.Rebuild();
  contacts::CCallList list(*f.store, f.settings, f.host);
  list.SetAddressTree(&tree);
  list.ReloadCalls();
  int filter = 0;
  for (auto _ : state) {
    list.SetFilter(filter = (filter + 1) % 4);
    benchmark::DoNotOptimize(list.RowCount());
  }
}
BENCHMARK(BM_SetFilter10000)->Unit(benchmark::kMillisecond);

void BM_PresentNumber2000Contacts(benchmark::State& state) {
  Fixture& f = Data();
  contacts::CAddressTree tree(*f.store, f.host);
  tree.Rebuild();
  const QString hit = QStringLiteral("+7 (496) 000-19-99");  // phone 2 of the last contact
  const QString miss = QStringLiteral("+1 (555) 010-0000");
  bool which = false;
  for (auto _ : state) {
    QString shown = tree.PresentNumber(which ? hit : miss, true);
    benchmark::DoNotOptimize(shown);
    which = !which;
  }
}
BENCHMARK(BM_PresentNumber2000Contacts)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
