#include "CallTestSupport.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace testing_calls {

using namespace h323;

CallEndPoint::CallEndPoint(const std::string& name) {
  SetLocalUserName(name);
  SetSignallingTimeout(3000);
  AddAllCapabilities(0, 0, "*");
  AddAllUserInputCapabilities(0, 1);
  GetSoundChannelSettings().SetBackend(&backend);
  StartListener(H323TransportAddress("ip$127.0.0.1:0"));
}

void CallEndPoint::OnUserInputTone(H323Connection&, char tone, unsigned) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tones_ += tone;
  }
  Record(std::string("dtmf ") + tone);
}

std::string CallEndPoint::Tones() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tones_;
}

std::string CallEndPoint::Address() const {
  auto list = GetListenerAddresses();
  return list.empty() ? std::string() : list.front().AsString();
}

H323Connection::AnswerCallResponse CallEndPoint::OnAnswerCall(H323Connection& connection, const std::string& caller,
                                                              const H323SignalPDU&, H323SignalPDU&) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    incomingToken_ = connection.GetCallToken();
  }
  Record("incoming " + caller + " " + connection.GetCallToken());
  if (connection.IsTransferredCall()) Record("transferred " + connection.GetCallToken());
  return answer.load();
}

bool CallEndPoint::OnAlerting(H323Connection& connection, const H323SignalPDU&, const std::string&) {
  Record("alerting " + connection.GetCallToken());
  return true;
}

void CallEndPoint::OnConnectionEstablished(H323Connection&, const std::string& token) {
  Record("established " + token);
}

void CallEndPoint::OnConnectionCleared(H323Connection& connection, const std::string& token) {
  ClearedCall c;
  c.token = token;
  c.reason = connection.GetCallEndReason();
  c.received = connection.HadAnsweredCall();
  c.callId = connection.GetCallIdentifier();
  c.remoteName = connection.GetRemotePartyName();
  c.remoteNumber = connection.GetRemotePartyNumber();
  c.start = connection.GetSetupUpTime();
  c.connected = connection.GetConnectionStartTime();
  c.end = connection.GetConnectionEndTime();
  c.wasEstablished = c.connected != H323Connection::Time{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cleared_.push_back(c);
  }
  Record("cleared " + std::to_string(c.reason) + " " + token);
}

void CallEndPoint::Record(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(line);
  cv_.notify_all();
}

bool CallEndPoint::WaitEvent(const std::string& prefix, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (const auto& e : events_)
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  });
}

std::string CallEndPoint::IncomingToken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return incomingToken_;
}

std::vector<std::string> CallEndPoint::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<ClearedCall> CallEndPoint::Cleared() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cleared_;
}

ClearedCall CallEndPoint::WaitCleared(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !cleared_.empty(); });
  return cleared_.empty() ? ClearedCall{} : cleared_.front();
}

int ThreadCount() {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); ++it)
    ++n;
  return n;
}

bool WaitThreadCount(int n, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (ThreadCount() > n) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace testing_calls
