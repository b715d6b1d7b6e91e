#include "h323/h235/H235Authenticator.h"

#include <chrono>

#include "h323/h235/H235AuthCAT.h"
#include "h323/h235/H235AuthProcedure1.h"
#include "h323/h235/H235AuthSimpleMD5.h"

namespace h323 {

int64_t H235Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void H235Authenticator::SetPassword(const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  password_ = password;
}

bool H235Authenticator::IsActive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !password_.empty();
}

void H235Authenticator::SetTimeSource(std::function<int64_t()> clock) {
  std::lock_guard<std::mutex> lock(mutex_);
  clock_ = std::move(clock);
}

void H235Authenticator::SetTimestampGrace(int64_t seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  grace_ = seconds;
}

std::string H235Authenticator::Password() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return password_;
}

int64_t H235Authenticator::Now() const {
  std::function<int64_t()> clock;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    clock = clock_;
  }
  return clock ? clock() : H235Now();
}

bool H235Authenticator::TimestampAcceptable(int64_t stamp) const {
  int64_t grace;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    grace = grace_;
  }
  if (grace <= 0) return true;
  int64_t d = stamp - Now();
  return d <= grace && d >= -grace;
}

void H235Authenticators::SetPassword(const std::string& password) {
  for (auto& a : list_) a->SetPassword(password);
}

void H235Authenticators::PrepareTokens(h225::RasMessage& msg, const std::string& localId,
                                       const std::string& remoteId) const {
  for (auto& a : list_)
    if (a->IsActive()) a->PrepareTokens(msg, localId, remoteId);
}

void H235Authenticators::Finalise(std::vector<uint8_t>& encoded) const {
  for (auto& a : list_)
    if (a->IsActive()) a->Finalise(encoded);
}

H235Authenticator::Result H235Authenticators::Validate(const h225::RasMessage& msg, const std::vector<uint8_t>& raw,
                                                       const std::string& senderId) const {
  auto result = H235Authenticator::Result::Absent;
  for (auto& a : list_) {
    if (!a->IsActive()) continue;
    auto r = a->Validate(msg, raw, senderId);
    if (r == H235Authenticator::Result::Failed) return r;
    if (r == H235Authenticator::Result::OK) result = r;
  }
  return result;
}

H235Authenticators CreateDefaultAuthenticators() {
  H235Authenticators list;
  list.Append(std::make_shared<H235AuthSimpleMD5>());
  list.Append(std::make_shared<H235AuthCAT>());
  return list;
}

H235Authenticators CreateAllAuthenticators() {
  H235Authenticators list = CreateDefaultAuthenticators();
  list.Append(std::make_shared<H235AuthProcedure1>());
  return list;
}

}  // namespace h323
