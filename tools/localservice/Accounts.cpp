#include "Accounts.h"

#include <fstream>

namespace localservice {

bool ParseUnsigned(const std::string& text, unsigned long max, unsigned long& value) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  if (v > max) return false;
  value = v;
  return true;
}

bool ParseCreditMode(const std::string& word, bool& creditMode) {
  if (word == "credit" || word == "1") {
    creditMode = true;
    return true;
  }
  if (word == "debit" || word == "0") {
    creditMode = false;
    return true;
  }
  return false;
}

void AccountTable::Add(const std::string& alias, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  Account& a = accounts_[alias];
  a.alias = alias;
  a.password = password;
}

bool AccountTable::AddSpec(const std::string& spec, std::string& error) {
  size_t colon = spec.find(':');
  if (colon == std::string::npos || colon == 0) {
    error = "account must be ALIAS:PASSWORD";
    return false;
  }
  Add(spec.substr(0, colon), spec.substr(colon + 1));
  return true;
}

bool AccountTable::Load(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read accounts file " + path;
    return false;
  }
  std::string line;
  unsigned number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    if (!AddSpec(line.substr(start), error)) {
      error = path + ":" + std::to_string(number) + ": " + error;
      return false;
    }
  }
  return true;
}

void AccountTable::SetNat(const std::string& alias, bool nat) {
  std::lock_guard<std::mutex> lock(mutex_);
  Account& a = accounts_[alias];
  a.alias = alias;
  a.nat = nat;
}

bool AccountTable::SetCreditSpec(const std::string& spec, std::string& error) {
  // ALIAS:AMOUNTTEXT:MODE:LIMIT, split from the right so that the alias is the rest.
  size_t c3 = spec.rfind(':');
  size_t c2 = c3 == std::string::npos || c3 == 0 ? std::string::npos : spec.rfind(':', c3 - 1);
  size_t c1 = c2 == std::string::npos || c2 == 0 ? std::string::npos : spec.rfind(':', c2 - 1);
  if (c1 == std::string::npos || c1 == 0) {
    error = "credit must be ALIAS:AMOUNTTEXT:MODE:LIMIT";
    return false;
  }
  Credit credit;
  credit.amount = spec.substr(c1 + 1, c2 - c1 - 1);
  unsigned long limit = 0;
  if (!ParseCreditMode(spec.substr(c2 + 1, c3 - c2 - 1), credit.creditMode)) {
    error = "credit mode must be credit, debit, 1 or 0";
    return false;
  }
  if (!ParseUnsigned(spec.substr(c3 + 1), 4294967295UL, limit)) {
    error = "credit limit must be a number of seconds";
    return false;
  }
  credit.durationLimit = static_cast<unsigned>(limit);
  SetCredit(spec.substr(0, c1), credit);
  return true;
}

void AccountTable::SetCredit(const std::string& alias, const Credit& credit) {
  std::lock_guard<std::mutex> lock(mutex_);
  Account& a = accounts_[alias];
  a.alias = alias;
  a.credit = credit;
}

std::optional<Account> AccountTable::Find(const std::string& alias) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = accounts_.find(alias);
  if (it == accounts_.end()) return std::nullopt;
  return it->second;
}

bool AccountTable::Empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accounts_.empty();
}

}  // namespace localservice
