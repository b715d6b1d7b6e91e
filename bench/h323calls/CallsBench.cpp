// Call benchmarks:
//  - CallSetup: MakeCall to established through localservice with an auto-answering h323ep
//    (median, ms), then h323ep's resident memory and descriptors after many calls;
//  - OneWayAudioDelay: a click from the sender's capture to the receiver's playback on
//    127.0.0.1 with default buffers (ms);
//  - TwoWayGsmCallCpu: CPU of one two-way GSM call, both endpoints together (% of one core);
//  - H323epIdleMemory: resident memory of an idle registered h323ep (MB);
//  - H323epTwoWayGsmCallCpu: CPU, threads and context switches of each of two h323ep processes
//    in a two-way GSM call (BENCH_CALL_SECONDS long, 30 by default), voice processing off and
//    on side by side, read from the threads' schedstat;
//  - PacedUdpPairFloor (FloorBench.cpp): the machine's floor for the same 20 ms rhythm.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/WaveWriter.h"
#include "h323/endpoint/EndPoint.h"
#include "platform/Trace.h"
#include "platform/audio/Pacer.h"

#include "ProcessUse.h"

using namespace h323;
using bench::CpuSecondsBetween;
using bench::ExactBetween;
using bench::ProcessUse;
using bench::ReadProcessUse;
using Clock = std::chrono::steady_clock;

namespace {

// --- A child process with line output ------------------------------------------------------

class Child {
 public:
  ~Child() { Stop(); }
  bool Start(const std::string& program, const std::vector<std::string>& args) {
    int out[2], in[2];
    if (pipe(out) != 0) return false;
    if (pipe(in) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(in[0], 0);  // stdin stays open: localservice ends when it closes
      close(out[0]);
      close(out[1]);
      close(in[0]);
      close(in[1]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    fd_ = out[0];
    in_ = in[1];
    return pid_ > 0;
  }
  bool WaitFor(const std::string& prefix, std::string& line, int timeoutMs = 5000) {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      size_t nl;
      while ((nl = buffer_.find('\n')) != std::string::npos) {
        line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (line.rfind(prefix, 0) == 0) return true;
      }
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return false;
      char buf[4096];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (fd_ >= 0) close(fd_);
    if (in_ >= 0) close(in_);
    fd_ = in_ = -1;
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1, in_ = -1;
  std::string buffer_;
};

std::string BinDir() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin").string();
}

long RssKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

int FdCount(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(path.c_str());
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// --- Sound devices that keep time and note when samples pass --------------------------------

struct Tape {
  std::mutex mutex;
  std::vector<int16_t> source;            // capture: what is sent (then silence)
  size_t readPos = 0;
  Clock::time_point captureAnchor{};      // when the first sample was captured
  std::vector<int16_t> played;            // playback: what was played
  Clock::time_point playAnchor{};         // when the first written sample plays
};

class TimedStream : public qaudio::AudioStream {
 public:
  TimedStream(qaudio::Direction dir, std::shared_ptr<Tape> tape, unsigned periodFrames, unsigned periods)
      : dir_(dir), tape_(std::move(tape)), pacer_(8000, static_cast<uint64_t>(periodFrames) * periods) {}
  bool Write(const void* data, std::size_t bytes) override {
    {
      std::lock_guard<std::mutex> lock(tape_->mutex);
      if (tape_->played.empty()) tape_->playAnchor = Clock::now();
      auto* s = static_cast<const int16_t*>(data);
      tape_->played.insert(tape_->played.end(), s, s + bytes / 2);
    }
    return pacer_.BeforeWrite(bytes / 2);
  }
  bool Read(void* data, std::size_t bytes) override {
    {
      std::lock_guard<std::mutex> lock(tape_->mutex);
      if (tape_->readPos == 0) tape_->captureAnchor = Clock::now();
      auto* s = static_cast<int16_t*>(data);
      for (size_t i = 0; i < bytes / 2; ++i, ++tape_->readPos)
        s[i] = tape_->readPos < tape_->source.size() ? tape_->source[tape_->readPos] : 0;
    }
    return pacer_.AfterRead(bytes / 2);
  }
  void Drain() override {}
  void Drop() override {}
  void Abort() override { pacer_.Abort(); }
  const qaudio::PcmFormat& Format() const override { return format_; }
  const qaudio::DeviceInfo& Device() const override { return device_; }

 private:
  qaudio::Direction dir_;
  std::shared_ptr<Tape> tape_;
  qaudio::Pacer pacer_;
  qaudio::PcmFormat format_ = qaudio::MonoPcm16();
  qaudio::DeviceInfo device_;
};

class TimedBackend : public qaudio::AudioBackend {
 public:
  std::shared_ptr<Tape> tape = std::make_shared<Tape>();
  std::string Name() const override { return "bench"; }
  std::vector<qaudio::DeviceInfo> Devices(qaudio::Direction) override {
    qaudio::DeviceInfo d;
    d.id = 0;
    d.name = "bench";
    return {d};
  }
  std::unique_ptr<qaudio::AudioStream> Open(qaudio::Direction dir, const qaudio::DeviceInfo&, const qaudio::PcmFormat&,
                                            unsigned periodFrames, unsigned periods) override {
    return std::make_unique<TimedStream>(dir, tape, periodFrames, periods);
  }
  bool GetVolumeCaps(const qaudio::DeviceInfo&, bool&) override { return false; }
  bool GetVolume(const qaudio::DeviceInfo&, qaudio::VolumeWord&) override { return false; }
  bool SetVolume(const qaudio::DeviceInfo&, qaudio::VolumeWord) override { return false; }
};

// --- An endpoint that tells when its calls come up and end ----------------------------------

class BenchEndPoint : public H323EndPoint {
 public:
  explicit BenchEndPoint(const std::string& name, const char* codecs = "*") {
    SetLocalUserName(name);
    AddAllCapabilities(0, 0, codecs);
    AddAllUserInputCapabilities(0, 1);
    GetSoundChannelSettings().SetBackend(&backend);
  }
  ~BenchEndPoint() override { ShutDown(); }
  void OnConnectionEstablished(H323Connection&, const std::string& token) override {
    std::lock_guard<std::mutex> lock(mutex_);
    established_.push_back(token);
    cv_.notify_all();
  }
  void OnConnectionCleared(H323Connection&, const std::string& token) override {
    std::lock_guard<std::mutex> lock(mutex_);
    cleared_.push_back(token);
    cv_.notify_all();
  }
  bool Wait(bool established, const std::string& token, int ms = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto& list = established ? established_ : cleared_;
    return cv_.wait_for(lock, std::chrono::milliseconds(ms),
                        [&] { return std::find(list.begin(), list.end(), token) != list.end(); });
  }
  bool WaitAnyEstablished(size_t count, int ms = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return established_.size() >= count; });
  }
  TimedBackend backend;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> established_, cleared_;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// --- Benchmarks ---------------------------------------------------------------------------

void CallSetup(benchmark::State& state) {
  const int calls = static_cast<int>(state.range(0));
  Child service, callee;
  std::string line;
  if (!service.Start(BinDir() + "/localservice", {"--ras-port", "0", "--signal-port", "0", "--no-echo"}) ||
      !service.WaitFor("ras-port ", line)) {
    state.SkipWithError("localservice did not start");
    return;
  }
  std::string gk = "127.0.0.1:" + line.substr(9);
  service.WaitFor("ready", line);
  if (!callee.Start(BinDir() + "/h323ep", {"--gatekeeper", gk, "--user", "777200002", "--listen", "0", "--answer",
                                           "now", "--codecs", "GSM*"}) ||
      !callee.WaitFor("registered ", line)) {
    state.SkipWithError("h323ep did not register");
    return;
  }
  if (const char* trace = getenv("BENCH_TRACE")) {
    qtrace::Open(trace, false);
    qtrace::SetLevel(4);
  }
  BenchEndPoint caller("777200001", "GSM*");
  caller.StartListener(H323TransportAddress("ip$127.0.0.1:0"));
  if (!caller.UseGatekeeper(gk)) {
    state.SkipWithError("caller did not register");
    return;
  }
  std::vector<double> times;
  long rssAt10 = 0, rssEnd = 0;
  int fdAt10 = 0, fdEnd = 0, ownFdAt10 = 0, ownFdEnd = 0;
  for (auto _ : state) {
    for (int i = 0; i < calls; ++i) {
      std::string token;
      auto t0 = Clock::now();
      if (caller.MakeCall("777200002", token) == nullptr || !caller.Wait(true, token)) {
        state.SkipWithError("call failed");
        return;
      }
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      caller.ClearCall(token);
      caller.Wait(false, token);
      if (!callee.WaitFor("cleared ", line)) {
        state.SkipWithError("callee did not clear");
        return;
      }
      if (i == 9) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rssAt10 = RssKb(callee.Pid());
        fdAt10 = FdCount(callee.Pid());
        ownFdAt10 = FdCount(getpid());
      }
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  caller.ClearAllCalls();
  rssEnd = RssKb(callee.Pid());
  fdEnd = FdCount(callee.Pid());
  ownFdEnd = FdCount(getpid());
  state.counters["median_ms"] = Median(times);
  state.counters["calls"] = static_cast<double>(times.size());
  state.counters["h323ep_rss_kb_after10"] = static_cast<double>(rssAt10);
  state.counters["h323ep_rss_kb_end"] = static_cast<double>(rssEnd);
  state.counters["h323ep_fds_after10"] = fdAt10;
  state.counters["h323ep_fds_end"] = fdEnd;
  state.counters["caller_fds_after10"] = ownFdAt10;
  state.counters["caller_fds_end"] = ownFdEnd;
}
BENCHMARK(CallSetup)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

void OneWayAudioDelay(benchmark::State& state) {
  std::vector<double> delays;
  for (auto _ : state) {
    BenchEndPoint alice("alice", "GSM-06.10*"), bob("bob", "GSM-06.10*");
    bob.StartListener(H323TransportAddress("ip$127.0.0.1:0"));
    // A click 1 s into the sent sound, silence around it.
    const size_t clickAt = 8000;
    alice.backend.tape->source.assign(16000, 0);
    for (size_t i = 0; i < 80; ++i) alice.backend.tape->source[clickAt + i] = (i % 2) ? -20000 : 20000;
    std::string token;
    if (alice.MakeCall("bob@" + bob.GetListenerAddresses().front().AsString(), token) == nullptr ||
        !alice.Wait(true, token)) {
      state.SkipWithError("call failed");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    alice.ClearCall(token);
    alice.Wait(false, token);
    Clock::time_point capAnchor, playAnchor;
    std::vector<int16_t> played;
    {
      std::lock_guard<std::mutex> l1(alice.backend.tape->mutex);
      capAnchor = alice.backend.tape->captureAnchor;
    }
    {
      std::lock_guard<std::mutex> l2(bob.backend.tape->mutex);
      playAnchor = bob.backend.tape->playAnchor;
      played = bob.backend.tape->played;
    }
    size_t found = played.size();
    for (size_t i = 0; i < played.size(); ++i)
      if (std::abs(played[i]) > 4000) {
        found = i;
        break;
      }
    if (found == played.size()) {
      state.SkipWithError("click not received");
      return;
    }
    auto sentAt = capAnchor + std::chrono::microseconds(clickAt * 125);
    auto playedAt = playAnchor + std::chrono::microseconds(found * 125);
    delays.push_back(std::chrono::duration<double, std::milli>(playedAt - sentAt).count());
  }
  state.counters["delay_ms"] = Median(delays);
}
BENCHMARK(OneWayAudioDelay)->Iterations(3)->Unit(benchmark::kMillisecond);

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void TwoWayGsmCallCpu(benchmark::State& state) {
  for (auto _ : state) {
    BenchEndPoint alice("alice", "GSM-06.10*"), bob("bob", "GSM-06.10*");
    bob.StartListener(H323TransportAddress("ip$127.0.0.1:0"));
    alice.backend.tape->source.resize(8000 * 20);
    bob.backend.tape->source.resize(8000 * 20);
    for (size_t i = 0; i < alice.backend.tape->source.size(); ++i) {
      alice.backend.tape->source[i] = static_cast<int16_t>(6000 * std::sin(i * 0.35) * std::sin(i * 0.0013));
      bob.backend.tape->source[i] = static_cast<int16_t>(5000 * std::sin(i * 0.21) * std::sin(i * 0.0009));
    }
    std::string token;
    if (alice.MakeCall("bob@" + bob.GetListenerAddresses().front().AsString(), token) == nullptr ||
        !alice.Wait(true, token)) {
      state.SkipWithError("call failed");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double c0 = CpuSeconds();
    auto w0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(8));
    double cpu = CpuSeconds() - c0;
    if (getenv("BENCH_THREADS")) {
      DIR* d = opendir("/proc/self/task");
      while (dirent* e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] == '.') continue;
        std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm"), stat(base + "/stat");
        std::string name, st;
        std::getline(comm, name);
        std::getline(stat, st);
        size_t close = st.rfind(')');
        std::vector<std::string> f;
        std::string w;
        for (char ch : st.substr(close + 2)) {
          if (ch == ' ') { f.push_back(w); w.clear(); } else w += ch;
        }
        fprintf(stderr, "%-16s utime %s stime %s\n", name.c_str(), f[11].c_str(), f[12].c_str());
      }
      if (d) closedir(d);
    }
    double wall = std::chrono::duration<double>(Clock::now() - w0).count();
    state.counters["cpu_percent_both"] = 100.0 * cpu / wall;
    alice.ClearCall(token);
    alice.Wait(false, token);
  }
}
BENCHMARK(TwoWayGsmCallCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

void H323epIdleMemory(benchmark::State& state) {
  for (auto _ : state) {
    Child service, ep;
    std::string line;
    if (!service.Start(BinDir() + "/localservice", {"--ras-port", "0", "--signal-port", "0", "--no-echo"}) ||
        !service.WaitFor("ras-port ", line)) {
      state.SkipWithError("localservice did not start");
      return;
    }
    std::string gk = "127.0.0.1:" + line.substr(9);
    service.WaitFor("ready", line);
    if (!ep.Start(BinDir() + "/h323ep", {"--gatekeeper", gk, "--user", "777200003", "--listen", "0"}) ||
        !ep.WaitFor("registered ", line)) {
      state.SkipWithError("h323ep did not register");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    state.counters["rss_mb"] = RssKb(ep.Pid()) / 1024.0;
  }
}
BENCHMARK(H323epIdleMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A WAVE file of speech-like sound (a tone with a slow envelope), SECONDS long.
bool WriteTestWave(const std::string& path, double seconds, double pitch) {
  std::FILE* f = audio::OpenWaveFile(path.c_str());
  if (f == nullptr || !audio::WriteWaveHeader(f)) return false;
  std::vector<int16_t> samples(static_cast<size_t>(8000 * seconds));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(6000 * std::sin(i * pitch) * std::sin(i * 0.0013));
  std::fwrite(samples.data(), 2, samples.size(), f);
  bool ok = audio::CompleteWaveHeader(f) > 0;
  std::fclose(f);
  return ok;
}

// The h323ep options that switch the voice processing of calls on (echo cancellation, noise
// suppression with the gain), as the program has it by default.
const std::vector<std::string> kProcessingOnArgs = {"--echo-cancellation", "on", "--noise-suppression", "on"};

// A two-way GSM call between two h323ep processes on 127.0.0.1; the counters are per endpoint,
// over the middle of the call: cpu_percent (of one core), threads, switches_per_s.
void H323epTwoWayGsmCallCpu(benchmark::State& state) {
  const bool processing = state.range(0) != 0;
  const char* env = getenv("BENCH_CALL_SECONDS");
  const int seconds = std::max(5, env ? atoi(env) : 30);
  const std::string dir = std::filesystem::temp_directory_path() / ("h323ep-cpu-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  if (!WriteTestWave(dir + "/a.wav", seconds + 5, 0.35) || !WriteTestWave(dir + "/b.wav", seconds + 5, 0.21)) {
    state.SkipWithError("cannot write the test sound");
    return;
  }
  for (auto _ : state) {
    // A free port for the callee.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string port = std::to_string(ntohs(a.sin_port));
    ::close(s);
    std::vector<std::string> common = {"--codecs", "GSM-06.10*"};
    common.insert(common.end(), processing ? kProcessingOnArgs.begin() : kProcessingOnArgs.end(), kProcessingOnArgs.end());
    auto args = [&](std::vector<std::string> own) {
      own.insert(own.end(), common.begin(), common.end());
      return own;
    };
    Child bob, alice;
    std::string line;
    if (!bob.Start(BinDir() + "/h323ep", args({"--listen", port, "--calls", "1", "--play", dir + "/b.wav"}))) {
      state.SkipWithError("h323ep did not start");
      return;
    }
    // Wait for the callee's listener: connect until it answers.
    bool listening = false;
    for (int i = 0; i < 100 && !listening; ++i) {
      int c = socket(AF_INET, SOCK_STREAM, 0);
      listening = connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(c);
      if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!alice.Start(BinDir() + "/h323ep", args({"--listen", "0", "--call", "bob@127.0.0.1:" + port, "--play",
                                                  dir + "/a.wav", "--hangup-after", std::to_string(seconds + 2)})) ||
        !alice.WaitFor("established", line, 10000)) {
      state.SkipWithError("the call was not established");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ProcessUse a0 = ReadProcessUse(alice.Pid()), b0 = ReadProcessUse(bob.Pid());
    auto w0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    ProcessUse a1 = ReadProcessUse(alice.Pid()), b1 = ReadProcessUse(bob.Pid());
    double wall = std::chrono::duration<double>(Clock::now() - w0).count();
    const double aliceCpu = CpuSecondsBetween(a0, a1), bobCpu = CpuSecondsBetween(b0, b1);
    state.counters["alice_cpu_percent"] = 100.0 * aliceCpu / wall;
    state.counters["bob_cpu_percent"] = 100.0 * bobCpu / wall;
    state.counters["cpu_percent_per_endpoint"] = 50.0 * (aliceCpu + bobCpu) / wall;
    // 1 when both figures come from the threads' nanosecond counts, 0 when from clock ticks.
    state.counters["exact"] = ExactBetween(a0, a1) && ExactBetween(b0, b1) ? 1 : 0;
    state.counters["threads"] = static_cast<double>(std::max(a1.tids.size(), b1.tids.size()));
    state.counters["switches_per_s"] = (a1.switches - a0.switches + b1.switches - b0.switches) / (2 * wall);
    alice.WaitFor("cleared", line, 10000);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(H323epTwoWayGsmCallCpu)->ArgName("processing")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
