// Balance reports and the balance and remaining-time texts.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/Balance.h"

namespace {

TEST(Balance, ReportsAndTexts) {
  const std::string currency = uitest::SourceDir() + "resources/Currency.ini";
  struct Case {
    const char* amountText;
    bool accepted;
    const char* expected;  // balance text with the table's suffix
  } cases[] = {
      {"12.5643", true, "12.5 RUB"},
      {"643", false, ""},
      {"0643", true, "0 RUB"},
      {"abc978", true, "0 EUR"},
      {"  -3.25e1840", true, "-32.5 USD"},
      {"1234567978", true, "1.23457e+06 EUR"},
      {"100000978", true, "100000 EUR"},
      {"19.99999", true, "19.99"},  // code 999 is not in the table: no suffix
  };
  for (const auto& c : cases) {
    ui::BalanceState b;
    EXPECT_EQ(b.Report(c.amountText, false, 0, 1000), c.accepted) << c.amountText;
    EXPECT_EQ(b.balanceKnown, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(b.BalanceText(ui::CurrencySuffix(currency, b.currencyCode)), QString::fromUtf8(c.expected)) << c.amountText;
    }
  }
  EXPECT_EQ(ui::CurrencySuffix("/nonexistent/Currency.ini", 978), QString());
}

TEST(Balance, RemainingTime) {
  struct Case {
    long long seconds;
    const char* text;
  } cases[] = {{100, "1:40"}, {3725, "1:02:05"}, {59, "0:59"}, {0, "0:00"}, {36000, "10:00:00"}, {-5, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(ui::FormatRemaining(c.seconds), QString::fromLatin1(c.text)) << c.seconds;

  ui::BalanceState b;
  EXPECT_EQ(b.TimeText(false, 0), QString());  // nothing before a report
  b.Report("5.00840", true, 600, 1000);
  EXPECT_EQ(b.TimeText(false, 1100), QStringLiteral("10:00"));  // not talking: the whole limit
  b.callStartTime = 2000;                                       // call established
  EXPECT_EQ(b.TimeText(true, 2100), QStringLiteral("8:20"));
  b.Report("4.90840", true, 0, 2200);  // a zero limit keeps the previous one
  EXPECT_EQ(b.callDurationLimit, 600);
  b.callDurationLimit = 0;  // the call ended
  EXPECT_EQ(b.TimeText(false, 2300), QString());
  b.Report("4.90840", false, 300, 2400);  // no debit mode: no time
  EXPECT_EQ(b.TimeText(false, 2400), QString());
  b.Forget();
  EXPECT_EQ(b.BalanceText(QString()), QString());
}

}  // namespace
