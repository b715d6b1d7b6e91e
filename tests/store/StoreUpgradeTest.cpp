// Upgrade of version-95 (Windows-1251) and version-96/97 stores, and the default groups.
#include <gtest/gtest.h>

#include "tests/store/TempDir.h"
#include "store/ContactRecord.h"
#include "store/GroupRecord.h"
#include "store/LegacyContactRecord.h"
#include "store/Store.h"

namespace {

using Legacy = store::LegacyContactRecord;

const store::StoreTexts kTexts{"Friends", "Business", "Black list", "Home", "Work", "Mobile"};

class StoreUpgradeTest : public ::testing::Test {
 protected:
  TempDir dir;
  store::Store db{dir.File("quorvel.db"), "pw"};

  void PutLegacy(int n, const Legacy& old) {
    ASSERT_TRUE(db.PutRecord("Contact", n, old.bytes.data(), Legacy::kSize));
  }
  store::ContactRecord Contact(int n) {
    store::ContactRecord c;
    EXPECT_TRUE(db.GetRecord(n, c));
    return c;
  }
};

Legacy FullLegacyContact() {
  Legacy old;
  old.SetRawText(Legacy::kFirstName, "\xC8\xE2\xE0\xED");  // Иван in Windows-1251
  old.SetRawText(Legacy::kLastName, "\xCF\xE5\xF2\xF0\xEE\xE2");  // Петров
  old.SetRawText(Legacy::kMiddleName, "\xD1.");                   // С.
  old.SetRawText(Legacy::kNickname, "vanya");
  old.SetRawText(Legacy::kH323Id, "74951234567");
  old.SetBirthDate(0x0123456789ABCDEFLL);
  old.SetRawText(Legacy::kEmail, "ivan@example.ru");
  old.SetRawText(Legacy::kHomePage, "http://example.ru/\xB9" "1");  // №1
  old.SetRawText(Legacy::kCompany, "\xAB\xD0\xEE\xE3\xE0\xBB");      // «Рога»
  old.SetRawText(Legacy::kPhone1, "111");
  old.SetRawText(Legacy::kPhone2, "222");
  old.SetRawText(Legacy::kPhone3, "333");
  old.SetRawText(Legacy::kCity, "\xCC\xEE\xF1\xEA\xE2\xE0");  // Москва
  old.SetRawText(Legacy::kState, "state");
  old.SetRawText(Legacy::kCountry, "\xD0\xEE\xF1\xF1\xE8\xFF");  // Россия
  old.SetTimeZone(180);
  old.SetRawText(Legacy::kStreetAddress, "\xF3\xEB. \xA8\xEB\xEA\xE8\xED\xE0");  // ул. Ёлкина
  old.SetRawText(Legacy::kNotes, "\x93notes\x94 \x97 \x88");  // “notes” — €
  return old;
}

TEST_F(StoreUpgradeTest, Version95StoreGetsConvertedContactsAndPrefixedUsername) {
  PutLegacy(0, FullLegacyContact());
  Legacy ann;
  ann.SetRawText(Legacy::kFirstName, "Ann");
  ann.SetRawText(Legacy::kMiddleName, "Lee");  // offsets 0 "Ann", 32 empty, 64 "Lee"
  PutLegacy(2, ann);                           // number 1 is a hole
  ASSERT_TRUE(db.SetRecordCount("Contact", 3));
  ASSERT_TRUE(db.PutText("Username", "1234567"));

  int version = store::kUnversioned;
  EXPECT_FALSE(db.GetInt("Version", version));
  db.UpgradeStore(version, kTexts);

  ASSERT_TRUE(db.GetInt("Version", version));
  EXPECT_EQ(version, 98);
  std::string user;
  ASSERT_TRUE(db.GetText("Username", user));
  EXPECT_EQ(user, "7771234567");

  const store::ContactRecord c = Contact(0);
  EXPECT_EQ(c.Name(), "Иван С. Петров");
  EXPECT_EQ(c.H323Id(), "74951234567");
  EXPECT_EQ(c.Group(), "Friends");
  EXPECT_EQ(c.BirthDate(), 0x0123456789ABCDEFLL);
  EXPECT_EQ(c.Email(), "ivan@example.ru");
  EXPECT_EQ(c.HomePage(), "http://example.ru/№1");
  EXPECT_EQ(c.Company(), "«Рога»");
  EXPECT_EQ(c.Phone(1), "111");
  EXPECT_EQ(c.Phone(2), "222");
  EXPECT_EQ(c.Phone(3), "333");
  EXPECT_EQ(c.Phone(4), "");
  EXPECT_EQ(c.PhoneLabel(1), "Home");
  EXPECT_EQ(c.PhoneLabel(2), "Work");
  EXPECT_EQ(c.PhoneLabel(3), "Mobile");
  EXPECT_EQ(c.PhoneLabel(4), "");
  EXPECT_EQ(c.City(), "Москва");
  EXPECT_EQ(c.State(), "state");
  EXPECT_EQ(c.Country(), "Россия");
  EXPECT_EQ(c.TimeZone(), 180);
  EXPECT_EQ(c.StreetAddress(), "ул. Ёлкина");
  EXPECT_EQ(c.Notes(), "“notes” — €");

  EXPECT_EQ(Contact(2).Name(), "Ann Lee");
  store::ContactRecord hole;
  EXPECT_FALSE(db.GetRecord(1, hole));
  EXPECT_EQ(db.GetRecordCount("Contact"), 3);
}

TEST_F(StoreUpgradeTest, ConvertedTextIsCutToItsFieldAtACharacterBoundary) {
  Legacy old;
  old.SetRawText(Legacy::kCity, std::string(31, '\xC0'));  // 31 letters А: 62 bytes in UTF-8
  old.SetRawText(Legacy::kFirstName, std::string(31, '\xE0'));
  old.SetRawText(Legacy::kLastName, std::string(31, '\xE1'));
  PutLegacy(0, old);
  db.SetRecordCount("Contact", 1);
  db.UpgradeStore(95, kTexts);
  const store::ContactRecord c = Contact(0);
  std::string city;
  for (int i = 0; i < 15; ++i) city += "А";
  EXPECT_EQ(c.City(), city);  // 30 bytes: a 16th letter would need 32
  // Each name part was cut to 15 letters in its old field, then the parts were joined.
  std::string first, last;
  for (int i = 0; i < 15; ++i) first += "а", last += "б";
  EXPECT_EQ(c.Name(), first + " " + last);
}

TEST_F(StoreUpgradeTest, Version96TextIsAlreadyUtf8AndMissingUsernameBecomes777) {
  Legacy old;
  old.SetText(Legacy::kFirstName, "Пётр");
  PutLegacy(0, old);
  db.SetRecordCount("Contact", 1);
  db.UpgradeStore(96, kTexts);
  EXPECT_EQ(Contact(0).Name(), "Пётр");
  std::string user;
  ASSERT_TRUE(db.GetText("Username", user));
  EXPECT_EQ(user, "777");
  EXPECT_EQ(user.size(), 3u);  // stored without terminator: the bytes 37 37 37
}

TEST_F(StoreUpgradeTest, CurrentStoreAndForeignSizedRecordsAreLeftAlone) {
  store::ContactRecord present;
  present.SetName("Present");
  db.PutRecord(0, present);
  db.SetRecordCount("Contact", 1);
  db.PutText("Username", "7771234567");
  db.UpgradeStore(98, kTexts);
  std::string user;
  db.GetText("Username", user);
  EXPECT_EQ(user, "7771234567");

  db.UpgradeStore(97, kTexts);  // a 1260-byte record in an old store is not reinterpreted
  EXPECT_EQ(Contact(0).Name(), "Present");
}

TEST_F(StoreUpgradeTest, DefaultGroupsWrittenWhenTwoOrFewer) {
  struct Case {
    int storedCounter;  // -1: no counter
    bool rewritten;
  };
  for (const Case c : {Case{-1, true}, Case{0, true}, Case{2, true}, Case{3, false}, Case{5, false}}) {
    TempDir caseDir;
    store::Store s(caseDir.File("g.db"), "pw");
    store::GroupRecord mine;
    mine.SetName("Mine");
    s.PutRecord(0, mine);
    s.PutRecord(1, mine);
    if (c.storedCounter >= 0) s.SetRecordCount("Group", c.storedCounter);
    s.EnsureDefaultGroups(kTexts);
    store::GroupRecord g;
    ASSERT_TRUE(s.GetRecord(0, g));
    EXPECT_EQ(g.Name(), c.rewritten ? "Friends" : "Mine") << c.storedCounter;
    if (c.rewritten) {
      ASSERT_TRUE(s.GetRecord(1, g));
      EXPECT_EQ(g.Name(), "Business");
      ASSERT_TRUE(s.GetRecord(2, g));
      EXPECT_EQ(g.Name(), "Black list");
      EXPECT_EQ(s.GetRecordCount("Group"), 3);
    } else {
      EXPECT_EQ(s.GetRecordCount("Group"), c.storedCounter);
    }
  }
}

}  // namespace
