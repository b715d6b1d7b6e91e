// Store timings on this machine: single operations (each opens and closes the file, as the
// program does) and reading a 10,000-call history in one session (target: under 200 ms).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "store/CallRecord.h"
#include "store/Store.h"

namespace {

class ScratchStore {
 public:
  ScratchStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) dir_ = pattern;
    store_ = std::make_unique<store::Store>(dir_ + "/quorvel.db", "mirta' dovels");
  }
  ~ScratchStore() {
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  store::Store& operator*() { return *store_; }

 private:
  std::string dir_;
  std::unique_ptr<store::Store> store_;
};

store::CallRecord SampleCall(int i) {
  store::CallRecord call;
  call.SetFlags(i % 3 == 0 ? store::CallRecord::kIncoming : 0);
  call.SetDuration(i % 600);
  call.SetTime(1'800'000'000 + i * 60);
  call.SetRemoteParty("Caller " + std::to_string(i) + " (7495" + std::to_string(1000000 + i) + ")");
  return call;
}

void BM_PutInt(benchmark::State& state) {
  ScratchStore s;
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize((*s).PutInt("DialTimeout", ++i));
}
BENCHMARK(BM_PutInt)->Unit(benchmark::kMicrosecond);

void BM_GetRecord(benchmark::State& state) {
  ScratchStore s;
  {
    auto session = (*s).OpenStore();
    for (int i = 0; i < 1000; ++i) (*s).AppendRecord(SampleCall(i));
  }
  store::CallRecord call;
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize((*s).GetRecord(i++ % 1000, call));
}
BENCHMARK(BM_GetRecord)->Unit(benchmark::kMicrosecond);

void BM_AppendRecord(benchmark::State& state) {
  ScratchStore s;
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize((*s).AppendRecord(SampleCall(i++)));
}
BENCHMARK(BM_AppendRecord)->Unit(benchmark::kMicrosecond);

// The call list's load: counter, then every record from the newest down, in one session.
void BM_Read10000CallsInOneSession(benchmark::State& state) {
  ScratchStore s;
  {
    auto session = (*s).OpenStore();
    for (int i = 0; i < 10000; ++i) (*s).AppendRecord(SampleCall(i));
  }
  for (auto _ : state) {
    auto session = (*s).OpenStore();
    const int count = (*s).GetRecordCount("Call");
    int read = 0;
    store::CallRecord call;
    for (int n = count - 1; n >= 0; --n) read += (*s).GetRecord(n, call);
    if (read != 10000) state.SkipWithError("records missing");
  }
}
BENCHMARK(BM_Read10000CallsInOneSession)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
