#include "RasTestSupport.h"

#include <algorithm>
#include <chrono>

namespace testing_h323 {

bool LocalService::Start(const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  all.push_back("--ras-port");
  all.push_back("0");
  if (!process_.Start(BinPath("localservice"), all)) return false;
  std::string line;
  if (!process_.WaitFor("ras-port ", line, 5000)) return false;
  port_ = static_cast<uint16_t>(std::stoi(line.substr(9)));
  return process_.WaitFor("ready", 5000);
}

bool LocalService::Control(const std::string& line) {
  if (!process_.Send(line)) return false;
  std::string answer;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!process_.ReadLine(answer, 3000)) return false;
    if (answer.rfind("ok ", 0) == 0) return true;
    if (answer.rfind("error", 0) == 0) return false;
    pending_.push_back(answer);
  }
  return false;
}

bool LocalService::NextLine(std::string& line, int timeoutMs) {
  if (!pending_.empty()) {
    line = pending_.front();
    pending_.erase(pending_.begin());
    return true;
  }
  return process_.ReadLine(line, timeoutMs);
}

bool LocalService::WaitFor(const std::string& prefix, std::string& line, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (!NextLine(line, std::max(left, 0))) return false;
    if (line.rfind(prefix, 0) == 0) return true;
  }
}

int LocalService::CountFor(const std::string& prefix, int timeMs) {
  int count = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeMs);
  std::string line;
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (!NextLine(line, std::max(left, 0))) break;
    if (line.rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

RecordingEndPoint::RecordingEndPoint() {
  SetRasRequestTimeout(250, 2);
  StartListener(h323::H323TransportAddress("ip$127.0.0.1:0"));
}

void RecordingEndPoint::Record(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(line);
  cv_.notify_all();
}

void RecordingEndPoint::OnRegistrationConfirm(const std::string& gatekeeperId, const std::string& endpointId) {
  Record("registered " + gatekeeperId + " " + endpointId);
}

void RecordingEndPoint::OnRegistrationReject(unsigned reason, const std::string& text) {
  Record("rejected " + std::to_string(reason) + " " + text);
}

void RecordingEndPoint::OnUnregistered(unsigned reason) { Record("unregistered " + std::to_string(reason)); }

void RecordingEndPoint::OnCallCreditServiceControl(const std::string& amount, bool mode, unsigned durationLimit) {
  Record("credit " + amount + " " + (mode ? "credit" : "debit") + " " + std::to_string(durationLimit));
}

void RecordingEndPoint::OnGatekeeperNATDetect(const std::string& publicAddress, const std::string& gkIdentifier,
                                              const h323::H323TransportAddress&) {
  Record("nat " + publicAddress + " " + gkIdentifier);
}

bool RecordingEndPoint::WaitEvent(const std::string& prefix, int timeoutMs, size_t from) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (size_t i = from; i < events_.size(); ++i)
      if (events_[i].rfind(prefix, 0) == 0) return true;
    return false;
  });
}

std::vector<std::string> RecordingEndPoint::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

}  // namespace testing_h323
