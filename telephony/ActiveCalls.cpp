#include "telephony/ActiveCalls.h"

#include <algorithm>

namespace telephony {
namespace {

bool IsLive(const ActiveCall& c) {
  return c.state == ActiveCall::kOutgoing || c.state == ActiveCall::kIncoming ||
         c.state == ActiveCall::kEstablished;
}

QString CutParty(const QString& party) { return party.left(ActiveCalls::kMaxParty); }

}  // namespace

void ActiveCalls::Add(ActiveCall call) {
  call.party = CutParty(call.party);
  std::lock_guard<std::mutex> guard(lock_);
  calls_.push_back(std::move(call));
}

bool ActiveCalls::AddIfNoCurrent(ActiveCall call) {
  call.party = CutParty(call.party);
  std::lock_guard<std::mutex> guard(lock_);
  if (std::any_of(calls_.begin(), calls_.end(), IsLive)) return false;
  calls_.push_back(std::move(call));
  return true;
}

bool ActiveCalls::Remove(const std::string& token) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = std::find_if(calls_.begin(), calls_.end(), [&](const ActiveCall& c) { return c.token == token; });
  if (it == calls_.end()) return false;
  calls_.erase(it);
  return true;
}

std::optional<ActiveCall> ActiveCalls::Find(const std::string& token) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const ActiveCall& c : calls_)
    if (c.token == token) return c;
  return std::nullopt;
}

std::optional<ActiveCall> ActiveCalls::Current() const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const ActiveCall& c : calls_)
    if (IsLive(c)) return c;
  return std::nullopt;
}

bool ActiveCalls::IsCurrent(const std::string& token) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const ActiveCall& c : calls_)
    if (IsLive(c)) return c.token == token;
  return false;
}

bool ActiveCalls::OtherEstablished(const std::string& token) const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::any_of(calls_.begin(), calls_.end(), [&](const ActiveCall& c) {
    return c.token != token && c.state == ActiveCall::kEstablished;
  });
}

void ActiveCalls::Establish(const std::string& token, const QString& party) {
  std::lock_guard<std::mutex> guard(lock_);
  for (ActiveCall& c : calls_) {
    if (c.token != token) continue;
    c.state = ActiveCall::kEstablished;
    c.party = CutParty(party);
    c.recordingFile.clear();
    return;
  }
  calls_.push_back(ActiveCall{token, ActiveCall::kEstablished, CutParty(party), {}});
}

bool ActiveCalls::SetRecordingFile(const std::string& token, const std::string& fileName) {
  std::lock_guard<std::mutex> guard(lock_);
  for (ActiveCall& c : calls_) {
    if (c.token != token) continue;
    c.recordingFile = fileName.substr(0, kMaxRecordingFile);
    return true;
  }
  return false;
}

std::size_t ActiveCalls::Size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return calls_.size();
}

}  // namespace telephony
