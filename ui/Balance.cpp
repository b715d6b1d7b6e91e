#include "ui/Balance.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ini/IniFile.h"

namespace ui {

bool BalanceState::Report(const std::string& amountText, bool mode, int limit, std::int64_t now) {
  if (amountText.size() < 4) return false;
  const std::string code = amountText.substr(amountText.size() - 3);
  const std::string amount = amountText.substr(0, amountText.size() - 3);
  currencyCode = std::atoi(code.c_str());
  char* end = nullptr;
  balanceAmount = std::strtod(amount.c_str(), &end);
  debitMode = mode;
  if (limit != 0) callDurationLimit = limit;
  callStartTime = now;
  balanceKnown = true;
  return true;
}

std::int64_t BalanceState::Remaining(bool talking, std::int64_t now) const {
  return talking ? callStartTime + callDurationLimit - now : callDurationLimit;
}

QString BalanceState::BalanceText(const QString& suffix) const {
  if (!balanceKnown) return {};
  return FormatAmount(balanceAmount) + suffix;
}

QString BalanceState::TimeText(bool talking, std::int64_t now) const {
  if (!balanceKnown || !debitMode || callDurationLimit == 0) return {};
  return FormatRemaining(Remaining(talking, now));
}

QString FormatAmount(double amount) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", amount);
  return QString::fromLatin1(buf);
}

QString FormatRemaining(std::int64_t remaining) {
  // Past the limit the call is about to be cut: the display rests at zero.
  if (remaining < 0) remaining = 0;
  const long long hours = remaining / 3600;
  const long long minutes = (remaining / 60) % 60;
  const long long seconds = remaining % 60;
  char buf[64];
  if (hours != 0) std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", hours, minutes, seconds);
  else std::snprintf(buf, sizeof buf, "%lld:%02lld", minutes, seconds);
  return QString::fromLatin1(buf);
}

QString CurrencySuffix(const std::string& path, int code) {
  return QString::fromStdString(ini::ReadProfileString(path, "Codes", std::to_string(code), "", 62));
}

}  // namespace ui
