// The address book tree driven through its widget: rebuilding, groups and their names,
// contacts, calling, and the lookups.
#include <QComboBox>
#include <QMenu>
#include <QThread>

#include <atomic>
#include <thread>

#include "contacts/CAddressTree.h"
#include "contacts/CNewContactDlg.h"
#include "tests/contacts/ContactsTestSupport.h"

using contacts::CAddressTree;
using namespace testsupport;

namespace {

class AddressTreeTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    tree_ = std::make_unique<CAddressTree>(*store_, host_);
    tree_->resize(300, 400);
    tree_->show();
  }
  void TearDown() override { tree_.reset(); }

  QTreeWidgetItem* Group(const QString& text) {
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
      if (tree_->topLevelItem(i)->text(0) == text) return tree_->topLevelItem(i);
    return nullptr;
  }
  QStringList Children(const QString& group) {
    QStringList names;
    QTreeWidgetItem* item = Group(group);
    for (int i = 0; item && i < item->childCount(); ++i) names << item->child(i)->text(0);
    return names;
  }
  QStringList TopTexts() {
    QStringList names;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) names << tree_->topLevelItem(i)->text(0);
    return names;
  }
  /// The open label editor (closed ones linger hidden until deleted).
  QLineEdit* Editor() {
    for (QLineEdit* edit : tree_->findChildren<QLineEdit*>())
      if (edit->isVisible()) return edit;
    return nullptr;
  }
  void DoubleClick(QTreeWidgetItem* item) {
    const QRect r = tree_->visualItemRect(item);
    QTest::mouseDClick(tree_->viewport(), Qt::LeftButton, {}, r.center());
  }

  FakeHost host_;
  std::unique_ptr<CAddressTree> tree_;
};

TEST_F(AddressTreeTest, RebuildPlacesContactsUnderTheirGroupsSortedWithoutCase) {
  AddContact("bob", "Business");
  AddContact("Alice", "Business");
  AddContact("carol", "Business");
  AddContact("", "Friends", "5551");  // shown by its number
  AddContact("Nomad", "");            // no group: the first group
  AddContact("Ghost", "Nowhere");     // a group that does not exist: not shown
  tree_->Rebuild();

  EXPECT_EQ(TopTexts(), QStringList({"Friends", "Business", "Black"}));
  EXPECT_TRUE(Group("Friends")->font(0).bold());
  EXPECT_EQ(Children("Business"), QStringList({"Alice", "bob", "carol"}));
  EXPECT_EQ(Children("Friends"), QStringList({"5551", "Nomad"}));
  EXPECT_EQ(Children("Black"), QStringList());
  // The group filled in memory is not written to the store.
  EXPECT_EQ(Contact(4).Group(), "");
  EXPECT_EQ(tree_->Directory().Current()->entries.size(), 6u);
}

TEST_F(AddressTreeTest, RebuildKeepsExpandedGroupsByName) {
  AddContact("a", "Friends");
  AddContact("b", "Business");
  tree_->Rebuild();
  Group("Business")->setExpanded(true);
  tree_->Rebuild();
  EXPECT_TRUE(Group("Business")->isExpanded());
  EXPECT_FALSE(Group("Friends")->isExpanded());
}

TEST_F(AddressTreeTest, EditingAContactWithoutGroupStoresTheFirstGroupsName) {
  AddContact("Nomad", "");
  tree_->Rebuild();
  tree_->setCurrentItem(Group("Friends")->child(0));
  WhenModal([](QWidget* w) { ClickButton(w, "ok"); });
  tree_->OnCommand(CAddressTree::CmdUserInfo);
  EXPECT_EQ(Contact(0).Group(), "Friends");
  EXPECT_EQ(Children("Friends"), QStringList({"Nomad"}));
}

TEST_F(AddressTreeTest, TwoNewGroupsInARowAreNumberedAndCancelStillStores) {
  tree_->Rebuild();
  const QString base = T(msg::MSG_NEW_GROUP);
  tree_->OnCommand(CAddressTree::CmdNewGroup);
  ASSERT_NE(Editor(), nullptr);
  EXPECT_EQ(tree_->EditModeValue(), CAddressTree::EditNewGroup);
  QTest::keyClick(Editor(), Qt::Key_Escape);  // cancelled: stored under the proposed name
  EXPECT_EQ(tree_->EditModeValue(), CAddressTree::EditRenameGroup);

  tree_->OnCommand(CAddressTree::CmdNewGroup);
  ASSERT_NE(Editor(), nullptr);
  EXPECT_EQ(Editor()->text(), base + "1");
  QTest::keyClick(Editor(), Qt::Key_Return);
  QCoreApplication::processEvents();  // the editor commits on a queued call

  const std::vector<std::string> expected = {"Friends", "Business", "Black",
                                             base.toStdString(), (base + "1").toStdString()};
  EXPECT_EQ(GroupNames(), expected);
  QTreeWidgetItem* added = Group(base + "1");
  ASSERT_NE(added, nullptr);
  EXPECT_TRUE(added->font(0).bold());
  EXPECT_EQ(added->data(0, CAddressTree::kValueRole).toInt(), 4);
}

TEST_F(AddressTreeTest, NewGroupTakesTheTypedNameMadeUnique) {
  tree_->Rebuild();
  tree_->OnCommand(CAddressTree::CmdNewGroup);
  ASSERT_NE(Editor(), nullptr);
  Editor()->selectAll();
  QTest::keyClicks(Editor(), "Business");
  QTest::keyClick(Editor(), Qt::Key_Return);
  QCoreApplication::processEvents();  // the editor commits on a queued call
  EXPECT_EQ(GroupName(3), "Business1");
  EXPECT_NE(Group("Business1"), nullptr);
}

TEST_F(AddressTreeTest, LongAndMultiByteGroupNamesStayUniqueInTheirRecord) {
  tree_->Rebuild();
  const QString wide(20, QChar(0x0416));  // 40 bytes in UTF-8, more than a record holds
  for (int i = 0; i < 2; ++i) {
    tree_->OnCommand(CAddressTree::CmdNewGroup);
    ASSERT_NE(Editor(), nullptr);
    Editor()->setText(wide);
    QTest::keyClick(Editor(), Qt::Key_Return);
    QCoreApplication::processEvents();  // the editor commits on a queued call
  }
  const std::string stored = QString(15, QChar(0x0416)).toStdString();  // 30 bytes
  EXPECT_EQ(GroupName(3), stored);
  EXPECT_EQ(GroupName(4), stored + "1");
  EXPECT_NE(Group(QString(15, QChar(0x0416)) + "1"), nullptr);

  tree_->OnCommand(CAddressTree::CmdNewGroup);
  ASSERT_NE(Editor(), nullptr);
  Editor()->setText(QString(40, 'x'));
  QTest::keyClick(Editor(), Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(GroupName(5), std::string(30, 'x'));
}

TEST_F(AddressTreeTest, AVeryLongNewGroupTextStillGivesDistinctNames) {
  LoadKeyCatalogue(dir_.path(), {{msg::MSG_NEW_GROUP, std::string(35, 'N')}});
  tree_->Rebuild();
  for (int i = 0; i < 3; ++i) {
    tree_->OnCommand(CAddressTree::CmdNewGroup);
    ASSERT_NE(Editor(), nullptr);
    QTest::keyClick(Editor(), Qt::Key_Escape);
  }
  EXPECT_EQ(GroupName(3), std::string(30, 'N'));  // a name is cut to 30 characters
  EXPECT_EQ(GroupName(4), std::string(30, 'N') + "1");
  EXPECT_EQ(GroupName(5), std::string(30, 'N') + "2");
}

TEST_F(AddressTreeTest, RenamingToAnExistingNameAppendsADigitAndMovesTheContacts) {
  AddGroup("Work");
  AddContact("Ann", "Work");
  AddContact("Ben", "Friends");
  tree_->Rebuild();
  tree_->setCurrentItem(Group("Work"));
  tree_->OnCommand(CAddressTree::CmdRenameGroup);
  ASSERT_NE(Editor(), nullptr);
  Editor()->selectAll();
  QTest::keyClicks(Editor(), "Business");
  QTest::keyClick(Editor(), Qt::Key_Return);
  QCoreApplication::processEvents();  // the editor commits on a queued call

  EXPECT_EQ(GroupName(3), "Business1");
  EXPECT_EQ(Contact(0).Group(), "Business1");
  EXPECT_EQ(Contact(1).Group(), "Friends");
  EXPECT_EQ(Children("Business1"), QStringList({"Ann"}));
  // The contacts in memory follow: editing Ann keeps her in the renamed group.
  tree_->setCurrentItem(Group("Business1")->child(0));
  WhenModal([](QWidget* w) { ClickButton(w, "ok"); });
  tree_->OnCommand(CAddressTree::CmdUserInfo);
  EXPECT_EQ(Contact(0).Group(), "Business1");
}

TEST_F(AddressTreeTest, RenameCancelledOrUnchangedStoresNothingNew) {
  AddGroup("Work");
  tree_->Rebuild();
  tree_->setCurrentItem(Group("Work"));
  tree_->OnCommand(CAddressTree::CmdRenameGroup);
  ASSERT_NE(Editor(), nullptr);
  QTest::keyClicks(Editor(), "zzz");
  QTest::keyClick(Editor(), Qt::Key_Escape);
  EXPECT_EQ(GroupName(3), "Work");

  tree_->setCurrentItem(Group("Work"));
  tree_->OnCommand(CAddressTree::CmdRenameGroup);
  ASSERT_NE(Editor(), nullptr);
  QTest::keyClick(Editor(), Qt::Key_Return);
  QCoreApplication::processEvents();  // the editor commits on a queued call  // its own name is not a clash
  EXPECT_EQ(GroupName(3), "Work");
}

TEST_F(AddressTreeTest, DefaultGroupsCannotBeRenamedOrDeleted) {
  AddGroup("Work");
  tree_->Rebuild();
  for (int i = 0; i < 3; ++i) {
    QTreeWidgetItem* item = tree_->topLevelItem(i);
    std::unique_ptr<QMenu> menu(tree_->CreateContextMenu(item, nullptr));
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), T(msg::TT_NEW_CONTACT));
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_EQ(actions[1]->text(), T(msg::MSG_RENAME_GROUP));
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_EQ(actions[2]->text(), T(msg::MSG_DELETE_GROUP));
    EXPECT_FALSE(actions[2]->isEnabled());
    tree_->setCurrentItem(item);
    tree_->OnCommand(CAddressTree::CmdRenameGroup);
    EXPECT_EQ(Editor(), nullptr) << "label editing refused for group " << i;
    tree_->OnCommand(CAddressTree::CmdDeleteGroup);  // no question, nothing deleted
  }
  EXPECT_EQ(GroupNames().size(), 4u);
  std::unique_ptr<QMenu> work(tree_->CreateContextMenu(Group("Work"), nullptr));
  EXPECT_TRUE(work->actions()[1]->isEnabled());
  EXPECT_TRUE(work->actions()[2]->isEnabled());
}

TEST_F(AddressTreeTest, MenusOfContactAndEmptyArea) {
  AddContact("Ann", "Friends");
  tree_->Rebuild();
  std::unique_ptr<QMenu> contact(tree_->CreateContextMenu(Group("Friends")->child(0), nullptr));
  QStringList texts;
  for (QAction* a : contact->actions()) texts << a->text();
  EXPECT_EQ(texts, QStringList({T(msg::MSG_CALL), T(msg::TT_USER_INFO), T(msg::MSG_DELETE)}));
  std::unique_ptr<QMenu> empty(tree_->CreateContextMenu(nullptr, nullptr));
  ASSERT_EQ(empty->actions().size(), 1);
  EXPECT_EQ(empty->actions()[0]->text(), T(msg::MSG_NEW_GROUP));
}

TEST_F(AddressTreeTest, DeletingAGroupMovesItsContactsToTheFirstGroupAndReportsThem) {
  AddGroup("Work");
  AddContact("Ann", "Work");
  AddContact("Ben", "Work");
  AddContact("Cid", "Business");
  tree_->Rebuild();
  tree_->setCurrentItem(Group("Work"));
  QString question, info, infoTitle;
  WhenModal([&](QWidget* w) {
    AnswerBox(w, QMessageBox::Ok, &question);
    WhenModal([&](QWidget* w2) { AnswerBox(w2, QMessageBox::Ok, &info, &infoTitle); });
  });
  tree_->OnCommand(CAddressTree::CmdDeleteGroup);

  EXPECT_EQ(question, T(msg::MSG_ARE_YOU_SURE_TO_DELETE_ONE) + "\n'Work'");
  EXPECT_EQ(info, "2 " + T(msg::MSG_RECORDS_MOVED_TO_GROUP) + " 'Friends'");
  EXPECT_EQ(infoTitle, T(msg::MSG_WARNING));
  EXPECT_EQ(GroupNames(), (std::vector<std::string>{"Friends", "Business", "Black"}));
  EXPECT_EQ(Contact(0).Group(), "Friends");
  EXPECT_EQ(Contact(1).Group(), "Friends");
  EXPECT_EQ(Contact(2).Group(), "Business");
  EXPECT_EQ(Children("Friends"), QStringList({"Ann", "Ben"}));
}

TEST_F(AddressTreeTest, DeletingAContactAsksAndCancelKeepsIt) {
  const int ann = AddContact("Ann", "Friends", "100");
  tree_->Rebuild();
  tree_->setCurrentItem(Group("Friends")->child(0));
  QString question;
  WhenModal([&](QWidget* w) { AnswerBox(w, QMessageBox::Cancel, &question); });
  tree_->OnCommand(CAddressTree::CmdDelete);
  EXPECT_EQ(question, T(msg::MSG_ARE_YOU_SURE_TO_DELETE_ONE) + "\n'Ann'");
  store::ContactRecord c;
  EXPECT_TRUE(store_->GetRecord(ann, c));

  WhenModal([&](QWidget* w) { AnswerBox(w, QMessageBox::Ok); });
  tree_->OnCommand(CAddressTree::CmdDelete);
  EXPECT_FALSE(store_->GetRecord(ann, c));
  EXPECT_EQ(Children("Friends"), QStringList());
  EXPECT_FALSE(tree_->FindContactByNumber("100").has_value());
}

TEST_F(AddressTreeTest, NewContactPreselectsTheGroupAndIsStored) {
  tree_->Rebuild();
  tree_->setCurrentItem(Group("Business"));
  WhenModal([](QWidget* w) {
    auto* group = w->findChild<QComboBox*>("group");
    EXPECT_EQ(group->currentText(), "Business");
    EXPECT_EQ(w->windowTitle(), T(msg::TT_NEW_CONTACT));
    QTest::keyClicks(w->findChild<QLineEdit*>("name"), "Zoe");
    QTest::keyClicks(w->findChild<QLineEdit*>("h323Id"), "12x34");
    ClickButton(w, "ok");
  });
  tree_->OnCommand(CAddressTree::CmdNewContact);
  const store::ContactRecord c = Contact(0);
  EXPECT_EQ(c.Name(), "Zoe");
  EXPECT_EQ(c.H323Id(), "1234");
  EXPECT_EQ(c.Group(), "Business");
  EXPECT_EQ(Children("Business"), QStringList({"Zoe"}));
}

TEST_F(AddressTreeTest, DoubleClickDialsTheOnlyNumberOrOffersTheChoice) {
  AddContact("Solo", "Friends", "", {{3, "555333"}});
  AddContact("Duo", "Friends", "700", {{1, "111"}});
  AddContact("None", "Friends");
  tree_->Rebuild();
  Group("Friends")->setExpanded(true);
  QTreeWidgetItem* friends = Group("Friends");  // Duo, None, Solo
  DoubleClick(friends->child(2));
  EXPECT_EQ(host_.dialled, QStringList({"T:555333"}));
  EXPECT_TRUE(host_.menus.isEmpty());
  DoubleClick(friends->child(0));
  EXPECT_EQ(host_.menus, QStringList({"Duo"}));
  DoubleClick(friends->child(1));
  EXPECT_EQ(host_.dialled.size(), 1);
  EXPECT_EQ(host_.menus.size(), 1);
}

TEST_F(AddressTreeTest, RightButtonSelectsTheItemAndOpensItsMenu) {
  AddContact("Ann", "Friends");
  tree_->Rebuild();
  Group("Friends")->setExpanded(true);
  QTreeWidgetItem* ann = Group("Friends")->child(0);
  const QPoint at = tree_->visualItemRect(ann).center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree_->viewport()->mapToGlobal(at));
  QApplication::sendEvent(tree_->viewport(), &event);
  EXPECT_EQ(tree_->currentItem(), ann);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[0]->text(), T(msg::MSG_CALL));
  menu->close();
}

TEST_F(AddressTreeTest, AnEmptyStoreGivesAnEmptyTreeThatCanTakeAGroup) {
  QTemporaryDir empty;
  store::Store fresh((empty.path() + "/fresh.db").toStdString(), "pw");
  CAddressTree tree(fresh, host_);
  tree.show();
  tree.Rebuild();
  EXPECT_EQ(tree.topLevelItemCount(), 0);
  int groups = -1;
  WhenModal([&](QWidget* w) {
    groups = w->findChild<QComboBox*>("group")->count();
    ClickButton(w, "ok");
  });
  tree.OnCommand(CAddressTree::CmdNewContact);  // nothing selected, no groups: stored anyway
  EXPECT_EQ(groups, 0);
  EXPECT_EQ(fresh.GetRecordCount(store::ContactRecord::kKind), 1);
  tree.OnCommand(CAddressTree::CmdUserInfo);  // no contact: nothing happens
  tree.OnCommand(CAddressTree::CmdDelete);
  tree.OnCommand(CAddressTree::CmdRenameGroup);
  tree.OnCommand(CAddressTree::CmdDeleteGroup);
  EXPECT_EQ(fresh.GetRecordCount(store::ContactRecord::kKind), 1);
  EXPECT_EQ(tree.topLevelItemCount(), 0);  // a contact without any group is not shown
}

TEST_F(AddressTreeTest, PresentNumberComparesDigitsOnly) {
  store::ContactRecord c;
  c.SetName("Ann");
  c.SetGroup("Friends");
  c.SetH323Id("777100");
  c.SetPhone(2, "74951234567");
  c.SetPhoneLabel(2, "work");
  store_->AppendRecord(c);
  AddContact("", "Friends", "4242");
  AddContact("Late", "Friends", "", {{1, "74951234567"}});  // the first contact wins
  tree_->Rebuild();

  const struct {
    const char* number;
    bool withNote;
    const char* expected;
  } cases[] = {
      {"+7 (495) 123-45-67", true, "+7 (495) 123-45-67 (Ann work)"},
      {"+7 (495) 123-45-67", false, "+7 (495) 123-45-67 (Ann)"},
      {"777-100", true, "777-100 (Ann)"},
      {"4242", true, "4242 (4242)"},
      {"999", true, "999"},
      {"abc", true, "abc"},
      {"", true, ""},
  };
  for (const auto& c2 : cases)
    EXPECT_EQ(tree_->PresentNumber(c2.number, c2.withNote), QString(c2.expected)) << c2.number;
}

TEST_F(AddressTreeTest, PresentNumberShowsAnEmptyNoteWhenWanted) {
  AddContact("Ann", "Friends", "", {{4, "123"}});
  tree_->Rebuild();
  EXPECT_EQ(tree_->PresentNumber("123", true), "123 (Ann )");
}

TEST_F(AddressTreeTest, FindContactByNumberIsExact) {
  AddContact("Ann", "Black", "777100");
  AddContact("Nobody", "Friends");
  tree_->Rebuild();
  auto found = tree_->FindContactByNumber("777100");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->record.Name(), "Ann");
  EXPECT_EQ(found->record.Group(), "Black");
  EXPECT_FALSE(tree_->FindContactByNumber("+777100").has_value());
  EXPECT_FALSE(tree_->FindContactByNumber("").has_value());
}

TEST_F(AddressTreeTest, AStoreThatCannotBeOpenedGivesAnEmptyTree) {
  AddContact("Ann", "Friends", "1");
  const QString path = dir_.path() + "/broken.db";
  QFile broken(path);
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write(QByteArray(4096, 'x'));
  broken.close();
  store::Store bad(path.toStdString(), "pw");
  CAddressTree tree(bad, host_);
  tree.Rebuild();
  EXPECT_EQ(tree.topLevelItemCount(), 0);
  EXPECT_EQ(tree.PresentNumber("1", true), "1");
}

TEST_F(AddressTreeTest, LookupsOnAnotherThreadDuringRebuilds) {
  for (int i = 0; i < 50; ++i)
    AddContact(QStringLiteral("C%1").arg(i).toStdString(), "Friends", std::to_string(1000 + i));
  tree_->Rebuild();
  std::atomic<bool> done{false};
  std::atomic<int> found{0};
  std::thread reader([&] {
    for (int i = 0; i < 1000; ++i) {
      if (tree_->PresentNumber("1042", false) == "1042 (C42)") ++found;
      if (tree_->FindContactByNumber("1007")) ++found;
    }
    done = true;
  });
  int rebuilds = 0;
  while (!done || rebuilds < 3) {
    tree_->Rebuild();
    ++rebuilds;
  }
  reader.join();
  EXPECT_EQ(found.load(), 2000);  // every lookup saw a complete set of contacts
}

}  // namespace
