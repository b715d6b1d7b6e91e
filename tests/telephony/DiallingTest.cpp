// Number translation, callto: arguments and the recent numbers.
#include <gtest/gtest.h>

#include "tests/store/TempDir.h"
#include "core/Settings.h"
#include "telephony/CalltoArgument.h"
#include "telephony/NumberTranslation.h"
#include "telephony/RecentNumbers.h"

namespace {

using telephony::TranslateDialledNumber;

TEST(TranslateDialledNumber, DefaultRulesTable) {
  core::Settings s;
  s.translateNumber = true;
  const std::pair<const char*, const char*> cases[] = {
      {"810 44 20 7946 0000", "442079460000"},
      {"8 812 555 1234", "78125551234"},
      {"555 1234", "74955551234"},
      {"+44 20 7946 0000", "442079460000"},
      {"+7 (495) 555-12-34", "74955551234"},
      {"12345678", "12345678"},  // 8 digits, no prefix: unchanged
      {"1234567", "74951234567"},
      {"", "7495"},               // no digits at all: a local number of length 0
      {"call 555-1234 now", "74955551234"},
      {"８１０", "7495"},          // only ASCII digits count
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(TranslateDialledNumber(QString::fromUtf8(in), s), QString::fromLatin1(out)) << in;
}

TEST(TranslateDialledNumber, OffOnlyRemovesNonDigits) {
  core::Settings s;
  s.translateNumber = false;
  EXPECT_EQ(TranslateDialledNumber("8 (812) 555-1234", s), "88125551234");
  EXPECT_EQ(TranslateDialledNumber("555 1234", s), "5551234");
}

TEST(TranslateDialledNumber, EmptyPrefixesMatchEverything) {
  core::Settings s;
  s.translateNumber = true;
  s.interAccess = "";
  EXPECT_EQ(TranslateDialledNumber("8 812 555", s), "8812555");  // taken by the empty prefix
  s.interAccess = "00";
  s.areaAccess = "";
  EXPECT_EQ(TranslateDialledNumber("0044 1", s), "441");
  EXPECT_EQ(TranslateDialledNumber("555", s), "7555");  // the empty area prefix wins first
}

TEST(ParseCalltoArgument, Table) {
  const std::pair<QString, std::string> cases[] = {
      {"callto://12345/", "12345"},
      {"CALLTO://12345/", "12345"},  // schemes in any case
      {"Callto:12345", "12345"},
      {"callto:12345", "12345"},
      {"12345", "12345"},
      {"///12345///", "12345"},
      {"callto:", ""},
      {"", ""},
      {"callto://1234567890123456789012345678901234567890", "1234567890123456789012345678901"},
      // Links from browsers and mail programs come percent-encoded.
      {"callto:%2B777000000", "+777000000"},
      {"callto:777%20000%20000", "777 000 000"},
      {"callto:%2b7%2F", "+7"},
      {"callto:12%", "12%"},      // a "%" without two hex digits stays
      {"callto:12%4G", "12%4G"},
      {"12%2B3", "12%2B3"},       // a bare number is not a link: nothing decoded
      // Whole characters: never a character's low byte, never half a character at the cut.
      {QString::fromUtf8("callto://ж1"), "ж1"},
      {"callto:%D0%B61", "ж1"},
      {QString::fromUtf8("callto:123456789012345678901234567890ж"), "123456789012345678901234567890"},
      // tel: (RFC 3966): visual separators go, "+" stays, parameters are not the number.
      {"tel:+7-495-555-12-34", "+74955551234"},
      {"TEL:+1.(201).555.0123;ext=55", "+12015550123"},
      {"tel:%2B44%20(20)%207946-0000", "+44 20 79460000"},
      {"tel:5551234;phone-context=+7495", "5551234"},
      // h323: (H.323 URL): the alias, without the host and the parameters.
      {"h323:777000000@gk.example.net", "777000000"},
      {"H323:777000000", "777000000"},
      {"h323:777000000@198.51.100.7:1720;type=gk", "777000000"},
      {"h323:%2B7495555@host", "+7495555"},
      {"h323:@198.51.100.7", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(telephony::ParseCalltoArgument(in), out) << in.toStdString();
}

QStringList Numbers(const telephony::RecentNumbers& r) { return r.Slots(); }

TEST(RecentNumbers, AddMovesAnExistingNumberToTheFront) {
  telephony::RecentNumbers r;
  for (const char* n : {"a", "b", "c", "d", "e", "f"}) r.AddRecentNumber(n);
  // f e d c b a, then dialling c (slot 3) again.
  r.AddRecentNumber("c");
  const QStringList expected{"c", "f", "e", "d", "b", "a", "", "", "", ""};
  EXPECT_EQ(Numbers(r), expected);
  EXPECT_EQ(r.Size(), 10);
}

TEST(RecentNumbers, AddDropsTheLastWhenFull) {
  telephony::RecentNumbers r;
  for (int i = 0; i < 12; ++i) r.AddRecentNumber(QString::number(i));
  EXPECT_EQ(r.Size(), 10);
  EXPECT_EQ(r.At(0), "11");
  EXPECT_EQ(r.At(9), "2");
  EXPECT_EQ(r.At(10), "");
}

TEST(RecentNumbers, SaveAndLoadRoundTripWithSizeRules) {
  TempDir dir;
  store::Store db(dir.File("q.db"), "pw");
  telephony::RecentNumbers r;
  r.AddRecentNumber("74951112233");
  r.AddRecentNumber("442079460000");
  ASSERT_TRUE(r.SaveRecentNumbers(db));
  std::string ignored;
  EXPECT_FALSE(db.GetText("Recent2", ignored));  // empty slots are not written

  telephony::RecentNumbers back;
  back.LoadRecentNumbers(db);
  EXPECT_EQ(back.Size(), 10);
  EXPECT_EQ(back.At(0), "442079460000");
  EXPECT_EQ(back.At(1), "74951112233");

  struct Case {
    int stored;
    int size;
  };
  for (const Case c : {Case{0, 10}, Case{-5, 10}, Case{1, 1}, Case{30, 30}, Case{45, 30}}) {
    db.PutInt("RecentSize", c.stored);
    back.LoadRecentNumbers(db);
    EXPECT_EQ(back.Size(), c.size) << c.stored;
  }
  db.PutInt("RecentSize", 1);
  back.LoadRecentNumbers(db);
  EXPECT_EQ(back.At(0), "442079460000");
}

TEST(RecentNumbers, StoreThatCannotBeOpenedGivesTenEmptySlots) {
  TempDir dir;
  store::Store db(dir.File("missing/q.db"), "pw");
  telephony::RecentNumbers r;
  r.AddRecentNumber("1");
  r.LoadRecentNumbers(db);
  EXPECT_EQ(r.Size(), 10);
  EXPECT_EQ(r.At(0), "");
  EXPECT_FALSE(r.SaveRecentNumbers(db));
}

}  // namespace
