// Balance: the subscriber's balance and remaining call time as the gatekeeper reports them,
// and the two texts the window shows for them.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace ui {

/// The balance state kept by the main window object.
struct BalanceState {
  bool balanceKnown = false;
  double balanceAmount = 0;
  int currencyCode = 0;
  bool debitMode = false;
  int callDurationLimit = 0;        ///< seconds; 0 again at the end of every call
  std::int64_t callStartTime = 0;   ///< seconds since 1970

  /// A balance report: AMOUNTTEXT is the amount followed by a three-digit currency code
  /// ("12.5643"); texts shorter than 4 characters are ignored (false). A non-zero LIMIT
  /// replaces callDurationLimit; callStartTime becomes NOW.
  bool Report(const std::string& amountText, bool mode, int limit, std::int64_t now);
  /// Unregistered: nothing is shown until the next report.
  void Forget() { balanceKnown = false; }
  /// The seconds left: counted from callStartTime while TALKING, else the whole limit.
  std::int64_t Remaining(bool talking, std::int64_t now) const;
  /// The balance text: the amount as "%g" followed by SUFFIX; empty while unknown.
  QString BalanceText(const QString& suffix) const;
  /// The remaining-time text ("m:ss" or "h:mm:ss"); empty while unknown, without debit mode
  /// or without a limit.
  QString TimeText(bool talking, std::int64_t now) const;
};

/// The amount formatted as by "%g" (six significant digits).
QString FormatAmount(double amount);
/// SECONDS as "%d:%02d" or, with hours, "%d:%02d:%02d"; below zero it shows "0:00".
QString FormatRemaining(std::int64_t seconds);
/// The suffix of currency CODE from the section Codes of the file PATH (at most 62
/// characters; empty when the file or the code is missing).
QString CurrencySuffix(const std::string& path, int code);

}  // namespace ui
