// Accounts: the subscribers the local gatekeeper knows, with password, NAT marking and credit.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace localservice {

struct Credit {
  std::string amount;  ///< amount text as sent (e.g. "12.50643")
  bool creditMode = true;
  unsigned durationLimit = 0;
};

struct Account {
  std::string alias;
  std::string password;  ///< empty: no token needed
  bool nat = false;      ///< answer RCF with "NAT=" and the address seen
  std::optional<Credit> credit;
};

class AccountTable {
 public:
  /// Adds or replaces ALIAS with PASSWORD.
  void Add(const std::string& alias, const std::string& password);
  /// Parses "ALIAS:PASSWORD"; false with ERROR on bad text.
  bool AddSpec(const std::string& spec, std::string& error);
  /// Loads "ALIAS:PASSWORD" lines ("#" comments and blank lines skipped); false with ERROR.
  bool Load(const std::string& path, std::string& error);
  /// Marks ALIAS as behind a NAT (the account is created without password when unknown).
  void SetNat(const std::string& alias, bool nat);
  /// Parses "ALIAS:AMOUNTTEXT:MODE:LIMIT" (MODE credit/debit or 1/0); false with ERROR.
  bool SetCreditSpec(const std::string& spec, std::string& error);
  void SetCredit(const std::string& alias, const Credit& credit);
  /// The account of ALIAS.
  std::optional<Account> Find(const std::string& alias) const;
  /// True when no account is configured (then every alias may register without password).
  bool Empty() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Account> accounts_;
};

/// Parses a credit mode word; false when unknown.
bool ParseCreditMode(const std::string& word, bool& creditMode);
/// Parses a non-negative decimal number; false on anything else.
bool ParseUnsigned(const std::string& text, unsigned long max, unsigned long& value);

}  // namespace localservice
