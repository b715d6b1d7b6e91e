#include "platform/Trace.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qtrace {
namespace {

std::mutex traceMutex;
FILE* traceFile = nullptr;
std::string tracePath;
std::atomic<int> traceLevel{0};
std::atomic<bool> traceEcho{false};
std::atomic<bool> anySink{false};

thread_local std::string threadName;

std::string CurrentThreadName() {
  if (!threadName.empty()) return threadName;
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0] != '\0')
    return name;
  return std::to_string(static_cast<long>(syscall(SYS_gettid)));
}

void UpdateSinks() { anySink = traceFile != nullptr || traceEcho; }

}  // namespace

bool Open(const std::string& path, bool append) {
  std::lock_guard lock(traceMutex);
  if (traceFile) {
    std::fclose(traceFile);
    traceFile = nullptr;
    tracePath.clear();
  }
  if (!path.empty()) {
    traceFile = std::fopen(path.c_str(), append ? "a" : "w");
    if (traceFile) tracePath = path;
  }
  UpdateSinks();
  return traceFile != nullptr;
}

void Close() {
  std::lock_guard lock(traceMutex);
  if (traceFile) std::fclose(traceFile);
  traceFile = nullptr;
  tracePath.clear();
  UpdateSinks();
}

bool IsOpen() {
  std::lock_guard lock(traceMutex);
  return traceFile != nullptr;
}

std::string Path() {
  std::lock_guard lock(traceMutex);
  return tracePath;
}

void SetLevel(int level) { traceLevel = level; }
int Level() { return traceLevel; }

void SetEcho(bool echo) {
  std::lock_guard lock(traceMutex);
  traceEcho = echo;
  UpdateSinks();
}

bool Enabled(int level) { return level <= traceLevel.load(std::memory_order_relaxed) && anySink.load(std::memory_order_relaxed); }

void SetThreadName(std::string_view name) {
  threadName.assign(name.substr(0, 15));
  pthread_setname_np(pthread_self(), threadName.c_str());
}

void Write(int level, std::string_view module, std::string_view message) {
  if (!Enabled(level)) return;
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
  std::string line;
  line.reserve(64 + module.size() + message.size());
  line.append(stamp).append("\t").append(std::to_string(level)).append("\t");
  line.append(CurrentThreadName()).append("\t").append(module).append("\t").append(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');

  std::lock_guard lock(traceMutex);
  if (traceFile) {
    std::fwrite(line.data(), 1, line.size(), traceFile);
    std::fflush(traceFile);
  }
  if (traceEcho) std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace qtrace
