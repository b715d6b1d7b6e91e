// The call list driven through its widget: filters and the row mapping, the texts of a row,
// the commands, deletion with the message files, and the two dialogs of the list.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>

#include <ctime>

#include "contacts/CAddressTree.h"
#include "contacts/CCallInfo.h"
#include "contacts/CCallList.h"
#include "contacts/CDeleteCallDlg.h"
#include "contacts/CallFormat.h"
#include "core/Settings.h"
#include "tests/contacts/ContactsTestSupport.h"
#include "ui/Resources.h"

using contacts::CCallList;
using namespace testsupport;

namespace {

constexpr int kIn = store::CallRecord::kIncoming;
constexpr int kFail = store::CallRecord::kFailed;

class CallListTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    host_.recordings = dir_.path() + "/Messages";
    QDir().mkpath(host_.recordings);
    tree_ = std::make_unique<contacts::CAddressTree>(*store_, host_);
    list_ = std::make_unique<CCallList>(*store_, settings_, host_);
    list_->SetAddressTree(tree_.get());
    list_->resize(300, 200);
    list_->show();
  }
  void TearDown() override {
    list_.reset();
    tree_.reset();
  }
  /// The three calls of the filter example: oldest incoming, outgoing, newest failed incoming.
  void ThreeCalls() {
    AddCall(kIn, now_ - 300, "Alice (100)");
    AddCall(0, now_ - 200, "200");
    AddCall(kIn | kFail, now_ - 100, "300 extra");
    list_->ReloadCalls();
  }
  QRect RowRect(int row) { return list_->visualRect(list_->model()->index(row, 0)); }
  void Select(std::initializer_list<int> rows) {
    list_->selectionModel()->clearSelection();
    for (int row : rows)
      list_->selectionModel()->select(list_->model()->index(row, 0), QItemSelectionModel::Select);
  }
  void WriteFile(const QString& name) {
    QFile f(host_.recordings + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
  }

  const std::int32_t now_ = static_cast<std::int32_t>(std::time(nullptr));
  FakeHost host_;
  core::Settings settings_;
  std::unique_ptr<contacts::CAddressTree> tree_;
  std::unique_ptr<CCallList> list_;
};

TEST_F(CallListTest, FiltersCountRowsAndMapThemToEntries) {
  ThreeCalls();
  const struct {
    int filter;
    std::vector<int> records;  // record number of each row
  } cases[] = {
      {CCallList::FilterAll, {2, 1, 0}},
      {CCallList::FilterIncoming, {2, 0}},
      {CCallList::FilterOutgoing, {1}},
      {CCallList::FilterFailed, {2}},
  };
  for (const auto& c : cases) {
    list_->SetFilter(c.filter);
    ASSERT_EQ(list_->RowCount(), static_cast<int>(c.records.size())) << c.filter;
    EXPECT_EQ(list_->model()->rowCount(), list_->RowCount());
    for (int row = 0; row < list_->RowCount(); ++row)
      EXPECT_EQ(list_->RowToEntry(row)->number, c.records[row]) << c.filter << " row " << row;
    EXPECT_EQ(list_->RowToEntry(-1), nullptr);
    EXPECT_EQ(list_->RowToEntry(list_->RowCount()), nullptr);
  }
}

TEST_F(CallListTest, CommandsUnderAFilterActOnTheRowShown) {
  ThreeCalls();
  list_->SetFilter(CCallList::FilterIncoming);
  // Row 1 under the incoming filter is the oldest call (Alice), not the outgoing one.
  QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, RowRect(1).center());
  QTest::mouseDClick(list_->viewport(), Qt::LeftButton, {}, RowRect(1).center());
  EXPECT_EQ(host_.dialled, QStringList({"T:100"}));

  list_->OnCommand(CCallList::CmdCallBack);
  EXPECT_EQ(host_.dialled, QStringList({"T:100", "T:100"}));

  std::unique_ptr<QMenu> menu(list_->CreateRowMenu(0, nullptr));
  QStringList texts;
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(texts, QStringList({T(msg::MSG_CALL), T(msg::MSG_PROPERTIES),
                                T(msg::MSG_ADD_TO_CONTACTS), T(msg::MSG_PLAY_MESSAGE), "-",
                                T(msg::MSG_DELETE)}));
  EXPECT_FALSE(menu->actions()[3]->isEnabled());  // no message
}

TEST_F(CallListTest, RightButtonMovesTheCaretButNotTheSelection) {
  ThreeCalls();
  Select({0});
  list_->selectionModel()->setCurrentIndex(list_->model()->index(0, 0),
                                           QItemSelectionModel::NoUpdate);
  QTest::mousePress(list_->viewport(), Qt::RightButton, {}, RowRect(2).center());
  QContextMenuEvent event(QContextMenuEvent::Mouse, RowRect(2).center(),
                          list_->viewport()->mapToGlobal(RowRect(2).center()));
  QApplication::sendEvent(list_->viewport(), &event);
  EXPECT_EQ(list_->currentIndex().row(), 2);
  EXPECT_EQ(list_->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(list_->selectionModel()->selectedRows()[0].row(), 0);
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  popup->close();
}

TEST_F(CallListTest, CallBackDialsTheNumberInParenthesesOrADigitLeadingText) {
  AddCall(0, now_, "Bob (+7 495)");
  AddCall(0, now_, "12345 gateway");
  AddCall(0, now_, "alice@host");
  list_->ReloadCalls();
  for (int row = 0; row < 3; ++row) {
    list_->setCurrentIndex(list_->model()->index(row, 0));
    list_->OnCommand(CCallList::CmdCallBack);
  }
  EXPECT_EQ(host_.dialled, QStringList({"A:12345", "T:+7 495"}));
}

TEST_F(CallListTest, DoubleClickPlaysTheMessageWhenThereIsOne) {
  AddCall(kIn, now_, "100", "msg1.wav");
  list_->ReloadCalls();
  QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, RowRect(0).center());
  QTest::mouseDClick(list_->viewport(), Qt::LeftButton, {}, RowRect(0).center());
  EXPECT_EQ(host_.played, QStringList({host_.recordings + "/msg1.wav"}));
  EXPECT_TRUE(host_.dialled.isEmpty());
}

TEST_F(CallListTest, MessageFileNamesThatLeaveTheDirectoryAreRefused) {
  AddCall(kIn, now_, "100", "../../evil.wav");
  list_->ReloadCalls();
  list_->setCurrentIndex(list_->model()->index(0, 0));
  list_->OnCommand(CCallList::CmdPlayMessage);
  EXPECT_TRUE(host_.played.isEmpty());
  EXPECT_EQ(contacts::MessageFilePath("M", "a.wav"), "M/a.wav");
  EXPECT_EQ(contacts::MessageFilePath("M", ".."), "");
  EXPECT_EQ(contacts::MessageFilePath("M", ""), "");
}

TEST_F(CallListTest, TimeTextIsTheTimeTodayAndTheDateOtherwise) {
  store::CallRecord r;
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 15;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  const std::time_t call = std::mktime(&tm);
  r.SetTime(static_cast<std::int32_t>(call));
  EXPECT_EQ(contacts::FormatCallTime(r, call + 60), "14:05:09");
  EXPECT_EQ(contacts::FormatCallTime(r, call + 86400 * 3), "15-12-26");
}

TEST_F(CallListTest, PartyTextNamesTheContactOrTheIpPhone) {
  AddContact("Ann", "Friends", "", {{2, "74951234567"}});
  tree_->Rebuild();
  const struct {
    const char* party;
    bool note;
    QString expected;
  } cases[] = {
      {"Ann Lee (7-495-123-45-67)", false, "7-495-123-45-67 (Ann)"},
      {"Ann Lee (7-495-123-45-67)", true, "7-495-123-45-67 (Ann )"},
      {"10.0.0.1 somebody", false, T(msg::MSG_FROM_PHONE)},
      {"(192.168.1.20)", false, T(msg::MSG_FROM_PHONE)},
      {"256.1.1.1 x", false, "256.1.1.1"},
      {"1.2.3 x", false, "1.2.3"},
      {"1.2.3.4.5", false, "1.2.3.4.5"},
      {"1..2.3", false, "1..2.3"},
      {"555", false, "555"},
      {"a ) b (c", false, "a"},
      {"", false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(list_->FormatPartyText(QString::fromUtf8(c.party), c.note), c.expected) << c.party;
  EXPECT_EQ(contacts::FormatPartyText("x (5)", false, nullptr), "5");
}

TEST_F(CallListTest, ReloadKeepsTheCaretOnItsRecord) {
  ThreeCalls();
  list_->setCurrentIndex(list_->model()->index(1, 0));  // record 1
  AddCall(0, now_, "new");
  list_->ReloadCalls();
  ASSERT_EQ(list_->RowCount(), 4);
  EXPECT_EQ(list_->CaretEntry()->number, 1);
  EXPECT_EQ(list_->currentIndex().row(), 2);
}

TEST_F(CallListTest, TheReloadRequestIsAPostedEvent) {
  AddCall(0, now_, "1");
  AddCall(0, now_, "2");
  store_->DeleteRecord(store::CallRecord::kKind, 0);  // a hole is skipped
  AddCall(0, now_, "3");
  CCallList::PostReload(list_.get());
  EXPECT_EQ(list_->RowCount(), 0);
  QCoreApplication::processEvents();
  ASSERT_EQ(list_->RowCount(), 2);
  EXPECT_EQ(list_->RowToEntry(0)->number, 2);
  EXPECT_EQ(list_->RowToEntry(1)->number, 1);
  EXPECT_GT(list_->HorizontalExtent(), 74);
}

TEST_F(CallListTest, DeletingTwoRowsWithTheBoxTickedDeletesTheMessageToo) {
  AddCall(kIn, now_ - 10, "100", "m0.wav");
  AddCall(0, now_ - 5, "200");
  AddCall(kIn, now_, "300", "m2.wav");
  WriteFile("m0.wav");
  WriteFile("m2.wav");
  list_->ReloadCalls();
  settings_.deleteMessage = true;
  Select({1, 2});  // records 1 and 0
  bool enabled = false, preset = false;
  QString question;
  WhenModal([&](QWidget* w) {
    auto* box = w->findChild<QCheckBox*>("alsoDeleteMessages");
    enabled = box->isEnabled();
    preset = box->isChecked();
    question = w->findChild<QLabel*>("question")->text();
    ClickButton(w, "ok");
  });
  list_->OnCommand(CCallList::CmdDelete);
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(preset);
  EXPECT_EQ(question, T(msg::MSG_ARE_YOU_SURE_TO_DELETE_MANY));
  EXPECT_FALSE(CallExists(0));
  EXPECT_FALSE(CallExists(1));
  EXPECT_TRUE(CallExists(2));
  EXPECT_FALSE(QFile::exists(host_.recordings + "/m0.wav"));
  EXPECT_TRUE(QFile::exists(host_.recordings + "/m2.wav"));
  ASSERT_EQ(list_->RowCount(), 1);
  int stored = -1;
  EXPECT_TRUE(store_->GetInt("DeleteMessage", stored));
  EXPECT_EQ(stored, 1);
}

TEST_F(CallListTest, DeletingWithTheBoxClearKeepsTheMessagesAndStoresTheChoice) {
  AddCall(kIn, now_ - 10, "100", "m0.wav");
  AddCall(0, now_ - 5, "200");
  WriteFile("m0.wav");
  list_->ReloadCalls();
  Select({0, 1});
  WhenModal([&](QWidget* w) {
    w->findChild<QCheckBox*>("alsoDeleteMessages")->setChecked(false);
    ClickButton(w, "ok");
  });
  list_->OnCommand(CCallList::CmdDelete);
  EXPECT_FALSE(CallExists(0));
  EXPECT_FALSE(CallExists(1));
  EXPECT_TRUE(QFile::exists(host_.recordings + "/m0.wav"));
  EXPECT_FALSE(settings_.deleteMessage);
  int stored = -1;
  EXPECT_TRUE(store_->GetInt("DeleteMessage", stored));
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(list_->RowCount(), 0);
}

TEST_F(CallListTest, DeletingOneCallWithoutMessageAsksTheOneCallQuestionAndCancelKeepsIt) {
  AddCall(0, now_, "200");
  list_->ReloadCalls();
  Select({0});
  bool enabled = true;
  QString question;
  WhenModal([&](QWidget* w) {
    enabled = w->findChild<QCheckBox*>("alsoDeleteMessages")->isEnabled();
    question = w->findChild<QLabel*>("question")->text();
    ClickButton(w, "cancel");
  });
  list_->OnCommand(CCallList::CmdDelete);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(question, T(msg::MSG_ARE_YOU_SURE_TO_DELETE_ONE));
  EXPECT_TRUE(CallExists(0));
  int stored = -1;
  EXPECT_FALSE(store_->GetInt("DeleteMessage", stored));
  list_->selectionModel()->clearSelection();
  list_->OnCommand(CCallList::CmdDelete);  // nothing selected: no dialog
  EXPECT_TRUE(CallExists(0));
}

TEST_F(CallListTest, DeleteDialogModes) {
  const struct {
    int mode;
    bool enabled;
    int question;
  } cases[] = {
      {0, false, msg::MSG_ARE_YOU_SURE_TO_DELETE_ONE},
      {1, true, msg::MSG_ARE_YOU_SURE_TO_DELETE_ONE},
      {2, false, msg::MSG_ARE_YOU_SURE_TO_DELETE_MANY},
      {3, true, msg::MSG_ARE_YOU_SURE_TO_DELETE_MANY},
  };
  for (const auto& c : cases) {
    contacts::CDeleteCallDlg dialog(c.mode);
    dialog.SetAlsoDeleteMessages(true);
    EXPECT_EQ(dialog.windowTitle(), T(msg::MSG_WARNING));
    EXPECT_EQ(dialog.findChild<QCheckBox*>()->isEnabled(), c.enabled) << c.mode;
    EXPECT_EQ(dialog.findChild<QLabel*>("question")->text(), T(c.question)) << c.mode;
    EXPECT_TRUE(dialog.AlsoDeleteMessages());  // a disabled box keeps its preset
  }
}

TEST_F(CallListTest, AddToContactsPutsThePartyNumberIntoTheForm) {
  AddCall(kIn, now_ - 5, "sip:odd-text");
  AddCall(kIn, now_, "Bob (74951112233)");
  list_->ReloadCalls();
  tree_->Rebuild();
  const char* expected[] = {"74951112233", "sip:odd-text"};
  for (int row = 0; row < 2; ++row) {
    list_->setCurrentIndex(list_->model()->index(row, 0));
    QString shown, title;
    WhenModal([&](QWidget* w) {
      shown = w->findChild<QLineEdit*>("h323Id")->text();
      title = w->windowTitle();
      QTest::keyClicks(w->findChild<QLineEdit*>("name"), "Bob");
      ClickButton(w, "ok");
    });
    list_->OnCommand(CCallList::CmdAddToContacts);
    EXPECT_EQ(shown, expected[row]);
    EXPECT_EQ(title, T(msg::TT_USER_INFO));
    EXPECT_EQ(Contact(row).H323Id(), expected[row]);
    EXPECT_EQ(Contact(row).Group(), "Friends");  // the first group of the list
  }
  // The tree was rebuilt: the new contact names the caller.
  EXPECT_EQ(list_->FormatPartyText("Bob (74951112233)", false), "74951112233 (Bob)");
}

// The party then shows with the contact's name: the horizontal scroll range grows at once,
// and the caret stays on its row.
TEST_F(CallListTest, AddToContactsUpdatesTheScrollRange) {
  list_->resize(120, 200);
  AddCall(kIn, now_ - 5, "100");
  AddCall(kIn, now_, "74951112233");
  list_->ReloadCalls();
  tree_->Rebuild();
  QApplication::processEvents();
  const int before = list_->horizontalScrollBar()->maximum();
  EXPECT_EQ(list_->HorizontalExtent(), QFontMetrics(list_->font()).horizontalAdvance("74951112233") +
                                           list_->PartyTextX() + 2);
  list_->setCurrentIndex(list_->model()->index(0, 0));
  WhenModal([&](QWidget* w) {
    QTest::keyClicks(w->findChild<QLineEdit*>("name"), "Bartholomew Longname-Featherstonehaugh");
    ClickButton(w, "ok");
  });
  list_->OnCommand(CCallList::CmdAddToContacts);
  QApplication::processEvents();
  const QString shown = list_->FormatPartyText("74951112233", false);
  EXPECT_EQ(shown, "74951112233 (Bartholomew Longname-Featherstonehaugh)");
  EXPECT_EQ(list_->HorizontalExtent(),
            QFontMetrics(list_->font()).horizontalAdvance(shown) + list_->PartyTextX() + 2);
  EXPECT_GT(list_->horizontalScrollBar()->maximum(), before);
  EXPECT_EQ(list_->horizontalScrollBar()->maximum(),
            list_->HorizontalExtent() - list_->viewport()->width());
  EXPECT_EQ(list_->currentIndex().row(), 0);
}

// The message mark follows the time text: no ink of the time reaches the mark's column, in
// the skin's usual face and in a wide one.
TEST_F(CallListTest, TheMessageMarkLeavesTheTimeVisible) {
  ui::SetResourceDirectory(qEnvironmentVariable("QUORVEL_SOURCE_DIR").toStdString() + "/resources/");
  AddCall(0, now_, "100");
  for (const QString& face : {QString(), QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono")}) {
    SCOPED_TRACE(face.toStdString());
    CCallList list(*store_, settings_, host_);
    list.SetFontFace(face);
    list.resize(300, 100);
    list.show();
    list.ReloadCalls();
    ASSERT_EQ(list.RowCount(), 1);
    QApplication::processEvents();  // the rows are laid out on a zero timer
    EXPECT_GE(list.PartyTextX(), list.MessageMarkX() + CCallList::kIconSize);
    const QImage image = list.viewport()->grab().toImage();
    const QRect row = list.visualRect(list.model()->index(0, 0));
    const int timeWidth = QFontMetrics(list.font()).horizontalAdvance(list.FormatCallTime(list.Entries()[0].record));
    int rightmost = -1;
    for (int x = row.left() + CCallList::kTimeX; x < row.left() + list.PartyTextX(); ++x)
      for (int y = row.top(); y <= row.bottom(); ++y)
        if (image.pixelColor(x, y).lightness() < 128) rightmost = x;
    ASSERT_GE(rightmost, 0);
    EXPECT_LT(rightmost, row.left() + list.MessageMarkX());
    EXPECT_LE(CCallList::kTimeX + timeWidth, list.MessageMarkX());
  }
}

TEST_F(CallListTest, EscapeGoesToTheMainWindow) {
  QTest::keyClick(list_.get(), Qt::Key_Escape);
  EXPECT_EQ(host_.escapes, 1);
}

TEST_F(CallListTest, AStoreThatCannotBeOpenedGivesAnEmptyList) {
  const QString path = dir_.path() + "/broken.db";
  QFile broken(path);
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write(QByteArray(4096, 'x'));
  broken.close();
  store::Store bad(path.toStdString(), "pw");
  CCallList list(bad, settings_, host_);
  list.ReloadCalls();
  EXPECT_EQ(list.RowCount(), 0);
}

TEST_F(CallListTest, CallInformationTexts) {
  EXPECT_EQ(contacts::FormatDuration(0), "0:00");
  EXPECT_EQ(contacts::FormatDuration(59), "0:59");
  EXPECT_EQ(contacts::FormatDuration(3599), "59:59");
  EXPECT_EQ(contacts::FormatDuration(3600), "1:00:00");
  EXPECT_EQ(contacts::FormatDuration(3725), "1:02:05");
  EXPECT_EQ(contacts::EndReasonTextId(0), msg::MSG_ENDED_BY_LOCAL_USER);
  EXPECT_EQ(contacts::EndReasonTextId(24), msg::MSG_ENDED_BY_DURATION_LIMIT);
  EXPECT_EQ(contacts::EndReasonTextId(25), msg::MSG_ENDED_BY_GK_UNREACHABLE);
  EXPECT_EQ(contacts::EndReasonTextId(26), msg::MSG_ENDED_BY_UNKNOWN_REASON);
  EXPECT_EQ(contacts::EndReasonTextId(-1), msg::MSG_ENDED_BY_UNKNOWN_REASON);

  AddContact("Ann", "Friends", "", {{1, "100"}});
  tree_->Rebuild();
  store::CallRecord r;
  r.SetFlags(kIn | kFail);
  r.SetDuration(3725);
  r.SetEndReason(17);
  r.SetRemoteParty("Ann (100)");
  r.SetTime(now_);
  contacts::CCallInfo info(r, &tree_->Directory());
  EXPECT_EQ(info.windowTitle(), T(msg::MSG_CALL_PROPERTIES));
  EXPECT_EQ(info.Status(), T(msg::MSG_INCOMING) + ", " + T(msg::MSG_FAILED));
  EXPECT_EQ(info.Duration(), "1:02:05");
  EXPECT_EQ(info.Cause(), T(msg::MSG_ENDED_BY_REMOTE_BUSY));
  EXPECT_EQ(info.Party(), "100 (Ann )");
  EXPECT_EQ(info.CallTime().size(), 19);
  EXPECT_EQ(info.findChild<QLabel*>("status")->text(), info.Status());
  QStringList labels;
  for (QLabel* l : info.findChildren<QLabel*>())
    if (l->text().endsWith(':')) labels << l->text();
  EXPECT_EQ(labels, QStringList({T(msg::MSG_CALL_TIME) + ":", T(msg::MSG_CALL_DURATION) + ":",
                                 T(msg::MSG_REMOTE_PARTY) + ":", T(msg::MSG_STATUS) + ":",
                                 T(msg::MSG_DISCONNECT_CAUSE) + ":"}));

  // The properties command opens it on the caret row.
  AddCall(0, now_, "555", "", 59, 3);
  list_->ReloadCalls();
  list_->setCurrentIndex(list_->model()->index(0, 0));
  QString status;
  WhenModal([&](QWidget* w) {
    status = w->findChild<QLabel*>("status")->text();
    ClickButton(w, "ok");
  });
  list_->OnCommand(CCallList::CmdProperties);
  EXPECT_EQ(status, T(msg::MSG_OUTGOING) + ", " + T(msg::MSG_SUCCESS));
}

TEST_F(CallListTest, RowsAreDrawnWithTheirColoursAndIcons) {
  ui::SetResourceDirectory(qEnvironmentVariable("QUORVEL_SOURCE_DIR").toStdString() +
                           "/resources/");
  CCallList list(*store_, settings_, host_);
  list.resize(300, 200);
  list.show();
  AddCall(kIn, now_, "100", "m.wav");
  AddCall(kIn | kFail, now_, "200");
  AddCall(0, now_ - 86400 * 5, "300");
  AddCall(kFail, now_, "400");
  list.ReloadCalls();
  list.selectionModel()->select(list.model()->index(1, 0), QItemSelectionModel::Select);
  const QImage image = list.viewport()->grab().toImage();
  const QRect selected = list.visualRect(list.model()->index(1, 0));
  const QRect plain = list.visualRect(list.model()->index(2, 0));
  // The fill starts 12 pixels in: dark blue behind a selected row, white behind the others.
  const QPoint pastText(selected.left() + 13, selected.bottom());
  EXPECT_EQ(image.pixelColor(pastText), QColor(0, 0, 0x80));
  EXPECT_EQ(image.pixelColor(QPoint(plain.left() + 13, plain.bottom())), QColor(Qt::white));
  // The direction icon sits at the left edge, the message mark 58 pixels in: the opaque
  // pixels of each icon appear there.
  auto shows = [&](int icon, QPoint at) {
    const QImage pixmap = ui::ResourcePixmap(icon).toImage();
    if (pixmap.isNull()) return false;
    int opaque = 0, same = 0;
    for (int y = 0; y < pixmap.height(); ++y)
      for (int x = 0; x < pixmap.width(); ++x)
        if (pixmap.pixelColor(x, y).alpha() == 255) {
          ++opaque;
          if (image.pixelColor(at + QPoint(x, y)) == pixmap.pixelColor(x, y)) ++same;
        }
    return opaque > 0 && same == opaque;
  };
  const QRect newest = list.visualRect(list.model()->index(0, 0));  // failed outgoing
  const QRect oldest = list.visualRect(list.model()->index(3, 0));  // incoming with a message
  EXPECT_TRUE(shows(CCallList::kIconFailedOutgoing, newest.topLeft()));
  EXPECT_TRUE(shows(CCallList::kIconOutgoing, selected.topLeft()));
  EXPECT_TRUE(shows(CCallList::kIconFailedIncoming, plain.topLeft()));
  EXPECT_TRUE(shows(CCallList::kIconIncoming, oldest.topLeft()));
  EXPECT_GE(list.MessageMarkX(), CCallList::kMarkX);
  EXPECT_TRUE(shows(CCallList::kIconMessage, oldest.topLeft() + QPoint(list.MessageMarkX(), 0)));
  EXPECT_FALSE(shows(CCallList::kIconMessage, newest.topLeft() + QPoint(list.MessageMarkX(), 0)));
  EXPECT_EQ(list.visualRect(list.model()->index(0, 0)).height(), CCallList::kRowHeight);
}

}  // namespace
