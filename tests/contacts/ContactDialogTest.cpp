// The contact form: every field kept, the group list, the time zones, the birth date and the
// cutting of long texts.
#include <QComboBox>
#include <QDateTimeEdit>
#include <QPlainTextEdit>

#include <cstring>

#include "contacts/BirthDate.h"
#include "contacts/CNewContactDlg.h"
#include "contacts/TimeZones.h"
#include "tests/contacts/ContactsTestSupport.h"

using contacts::CNewContactDlg;
using namespace testsupport;

namespace {

class ContactDialogTest : public StoreFixture {
 protected:
  store::ContactRecord Full() {
    store::ContactRecord r;
    r.SetH323Id("777123");
    r.SetGroup("Business");
    r.SetName("Ann Lee");
    r.SetBirthDate(contacts::DateTimeToBirthDate(
        QDateTime(QDate(1980, 5, 17), QTime(13, 45, 10), Qt::UTC)));
    r.SetEmail("ann@example.org");
    r.SetHomePage("http://ann.example.org");
    r.SetCompany("Acme");
    for (int k = 1; k <= 5; ++k) {
      r.SetPhone(k, QStringLiteral("55500%1").arg(k).toStdString());
      r.SetPhoneLabel(k, QStringLiteral("note%1").arg(k).toStdString());
    }
    r.SetCity("Riga");
    r.SetState("Vidzeme");
    r.SetCountry("Latvia");
    r.SetTimeZone(120);
    r.SetStreetAddress("Main street 1");
    r.SetNotes("line one\nline two");
    return r;
  }
};

TEST_F(ContactDialogTest, OkWithoutChangesWritesTheSameRecordBack) {
  store::ContactRecord r = Full();
  const store::ContactRecord before = r;
  CNewContactDlg dialog(CNewContactDlg::Appearance::EditContact, r, *store_);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), T(msg::TT_USER_INFO));
  EXPECT_FALSE(dialog.findChild<QLineEdit*>("homePage")->isVisible());
  EXPECT_FALSE(dialog.findChild<QComboBox*>("timeZone")->isVisible());
  ClickButton(&dialog, "ok");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(std::memcmp(r.bytes.data(), before.bytes.data(), r.bytes.size()), 0);
}

TEST_F(ContactDialogTest, CancelLeavesTheRecordUntouched) {
  store::ContactRecord r = Full();
  const store::ContactRecord before = r;
  CNewContactDlg dialog(CNewContactDlg::Appearance::EditContact, r, *store_);
  dialog.show();
  dialog.findChild<QLineEdit*>("name")->setText("Changed");
  ClickButton(&dialog, "cancel");
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(r.bytes, before.bytes);
}

TEST_F(ContactDialogTest, TypedFieldsReachTheRecordZeroFilled) {
  store::ContactRecord r;
  std::memset(r.bytes.data(), 0xAA, r.bytes.size());  // whatever the caller held
  r.SetGroup("Friends");
  CNewContactDlg dialog(CNewContactDlg::Appearance::NewContact, r, *store_);
  dialog.show();
  QTest::keyClicks(dialog.findChild<QLineEdit*>("h323Id"), "7a7-7 1");
  QTest::keyClicks(dialog.findChild<QLineEdit*>("name"), "Bob");
  QTest::keyClicks(dialog.findChild<QLineEdit*>("phone4"), "+1 555");
  QTest::keyClicks(dialog.findChild<QLineEdit*>("phoneLabel4"), "cottage");
  QTest::keyClicks(dialog.findChild<QPlainTextEdit*>("notes"), "hello");
  ClickButton(&dialog, "ok");

  EXPECT_EQ(r.H323Id(), "7771");
  EXPECT_EQ(r.Name(), "Bob");
  EXPECT_EQ(r.Group(), "Friends");
  EXPECT_EQ(r.Phone(4), "+1 555");
  EXPECT_EQ(r.PhoneLabel(4), "cottage");
  EXPECT_EQ(r.Notes(), "hello");
  EXPECT_EQ(r.HomePage(), "");
  EXPECT_EQ(r.TimeZone(), 0);
  // Everything after a field's text is zero.
  EXPECT_EQ(r.bytes[store::ContactRecord::kNameOffset + 3], 0);
  EXPECT_EQ(r.bytes[store::ContactRecord::kNameOffset + 63], 0);
  EXPECT_EQ(r.bytes[store::ContactRecord::kHomePageOffset + 5], 0);
  EXPECT_EQ(r.bytes[store::ContactRecord::kNotesOffset + 255], 0);
}

TEST_F(ContactDialogTest, GroupListSelectsByPrefixIgnoringCase) {
  const struct {
    const char* group;
    const char* shown;  // empty: no selection
    const char* stored;
  } cases[] = {
      {"busi", "Business", "Business"},
      {"BLACK", "Black", "Black"},
      {"", "Friends", "Friends"},
      {"Elsewhere", "", ""},
  };
  for (const auto& c : cases) {
    store::ContactRecord r;
    r.SetGroup(c.group);
    CNewContactDlg dialog(CNewContactDlg::Appearance::NewContact, r, *store_);
    dialog.show();
    auto* group = dialog.findChild<QComboBox*>("group");
    EXPECT_EQ(group->count(), 3);
    EXPECT_EQ(group->currentText(), QString(c.shown)) << c.group;
    ClickButton(&dialog, "ok");
    EXPECT_EQ(r.Group(), c.stored) << c.group;
  }
}

TEST_F(ContactDialogTest, TimeZoneIsFoundByBinarySearchAndKeptWhenUnknown) {
  EXPECT_EQ(contacts::FindTimeZone(-720), 0);
  EXPECT_EQ(contacts::FindTimeZone(0), 13);
  EXPECT_EQ(contacts::FindTimeZone(345), 22);
  EXPECT_EQ(contacts::FindTimeZone(780), 32);
  EXPECT_EQ(contacts::FindTimeZone(15), -1);
  EXPECT_EQ(contacts::FindTimeZone(-721), -1);
  EXPECT_EQ(contacts::FindTimeZone(781), -1);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(contacts::FindTimeZone(contacts::kTimeZones[i].minutes), i);

  const struct {
    int stored;
    const char* shown;
    int kept;
  } cases[] = {{345, "GMT+05:45", 345}, {15, "GMT-12:00", 15}, {-210, "GMT-03:30", -210}};
  for (const auto& c : cases) {
    store::ContactRecord r;
    r.SetTimeZone(c.stored);
    CNewContactDlg dialog(CNewContactDlg::Appearance::EditContact, r, *store_);
    EXPECT_EQ(dialog.findChild<QComboBox*>("timeZone")->currentText(), QString(c.shown));
    dialog.accept();
    EXPECT_EQ(r.TimeZone(), c.kept);
  }
  store::ContactRecord r;
  r.SetTimeZone(15);
  CNewContactDlg dialog(CNewContactDlg::Appearance::EditContact, r, *store_);
  dialog.findChild<QComboBox*>("timeZone")->setCurrentIndex(22);
  EXPECT_EQ(dialog.TimeZoneMinutes(), 345);
  dialog.accept();
  EXPECT_EQ(r.TimeZone(), 345);
}

TEST_F(ContactDialogTest, BirthDateCountsHundredNanosecondsSince1601) {
  using contacts::BirthDateToDateTime;
  using contacts::DateTimeToBirthDate;
  EXPECT_EQ(DateTimeToBirthDate(QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC)), 0);
  EXPECT_EQ(DateTimeToBirthDate(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC)),
            116444736000000000LL);
  EXPECT_EQ(DateTimeToBirthDate(QDateTime(QDate(1601, 1, 2), QTime(0, 0, 1), Qt::UTC)),
            (86400LL + 1) * 10000000LL);
  // The wall-clock value counts, whatever the time spec.
  EXPECT_EQ(DateTimeToBirthDate(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime)),
            116444736000000000LL);
  EXPECT_EQ(BirthDateToDateTime(116444736000000000LL),
            QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));

  // A date picked in the form is stored with the time of day the picker holds.
  store::ContactRecord r;
  r.SetBirthDate(DateTimeToBirthDate(QDateTime(QDate(1990, 2, 3), QTime(8, 30), Qt::UTC)));
  CNewContactDlg dialog(CNewContactDlg::Appearance::EditContact, r, *store_);
  auto* picker = dialog.findChild<QDateTimeEdit*>("birthDate");
  EXPECT_EQ(picker->date(), QDate(1990, 2, 3));
  picker->setDate(QDate(1991, 4, 5));
  dialog.accept();
  EXPECT_EQ(BirthDateToDateTime(r.BirthDate()), QDateTime(QDate(1991, 4, 5), QTime(8, 30), Qt::UTC));
}

TEST_F(ContactDialogTest, ZeroBirthDateShowsTodayAndStoresIt) {
  store::ContactRecord r;
  CNewContactDlg dialog(CNewContactDlg::Appearance::EditContact, r, *store_);
  EXPECT_EQ(dialog.findChild<QDateTimeEdit*>("birthDate")->date(), QDate::currentDate());
  dialog.accept();
  EXPECT_EQ(contacts::BirthDateToDateTime(r.BirthDate()).date(), QDate::currentDate());
}

TEST_F(ContactDialogTest, LongMultiByteTextsAreCutAtCharacterBoundaries) {
  store::ContactRecord r;
  CNewContactDlg dialog(CNewContactDlg::Appearance::NewContact, r, *store_);
  const QString cyrillic(63, QChar(0x0416));  // two bytes each in UTF-8
  dialog.findChild<QLineEdit*>("name")->setText(cyrillic);
  dialog.findChild<QLineEdit*>("phoneLabel1")->setText(QString(40, QChar(0x20AC)));  // 3 bytes
  dialog.findChild<QPlainTextEdit*>("notes")->setPlainText(QString(300, QChar(0x00E9)));
  dialog.accept();
  EXPECT_EQ(r.Name(), QString(31, QChar(0x0416)).toStdString());
  EXPECT_EQ(r.Name().size(), 62u);
  EXPECT_EQ(r.bytes[store::ContactRecord::kNameOffset + 62], 0);
  EXPECT_EQ(r.PhoneLabel(1), QString(10, QChar(0x20AC)).toStdString());
  EXPECT_EQ(r.Notes(), QString(127, QChar(0x00E9)).toStdString());
  EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("notes")->toPlainText().size(), 255);
}

TEST_F(ContactDialogTest, FocusAndLimits) {
  store::ContactRecord r;
  CNewContactDlg fresh(CNewContactDlg::Appearance::NewContact, r, *store_);
  fresh.show();
  QApplication::setActiveWindow(&fresh);
  EXPECT_TRUE(QTest::qWaitFor([&] { return fresh.findChild<QLineEdit*>("h323Id")->hasFocus(); }, 1000));
  EXPECT_EQ(fresh.findChild<QLineEdit*>("h323Id")->maxLength(), 31);
  EXPECT_EQ(fresh.findChild<QLineEdit*>("name")->maxLength(), 63);
  EXPECT_EQ(fresh.findChild<QLineEdit*>("homePage")->maxLength(), 127);
  fresh.close();
  CNewContactDlg edit(CNewContactDlg::Appearance::EditContact, r, *store_);
  edit.show();
  QApplication::setActiveWindow(&edit);
  EXPECT_TRUE(QTest::qWaitFor([&] { return edit.findChild<QPushButton*>("cancel")->hasFocus(); }, 1000));
  EXPECT_EQ(edit.findChild<QPushButton*>("cancel")->text(), T(msg::MSG_CANCEL));
  EXPECT_EQ(edit.findChild<QPushButton*>("ok")->text(), "OK");
}

}  // namespace
