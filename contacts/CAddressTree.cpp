#include "contacts/CAddressTree.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <algorithm>
#include <unordered_map>

#include "contacts/CNewContactDlg.h"
#include "contacts/ContactsHost.h"
#include "contacts/Texts.h"
#include "platform/Trace.h"
#include "store/GroupRecord.h"
#include "store/Store.h"
#include "store/Utf8.h"

namespace contacts {

namespace {

constexpr int kGroupKind = 0;
constexpr int kContactKind = 1;
constexpr int kDefaultGroups = 3;  // groups 0, 1 and 2 cannot be renamed or deleted
constexpr std::size_t kGroupBytes = store::GroupRecord::kSize - 1;

/// Rows of a fixed height.
class RowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(CAddressTree::kItemHeight);
    return size;
  }
};

std::string Utf8(const QString& text) { return text.toStdString(); }
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text); }

/// The text as a group record holds it: UTF-8 cut to 31 bytes at a character boundary.
std::string StoredForm(const QString& text, std::size_t maxBytes = kGroupBytes) {
  const std::string utf8 = Utf8(text);
  return std::string(store::CutUtf8(utf8, maxBytes));
}

}  // namespace

CAddressTree::CAddressTree(store::Store& store, ContactsHost& host, QWidget* parent)
    : QTreeWidget(parent), store_(store), host_(host), shown_(directory_.Current()) {
  setObjectName(QStringLiteral("CAddressTree"));
  setColumnCount(1);
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setItemsExpandable(true);
  setUniformRowHeights(true);
  setFrameShape(QFrame::StyledPanel);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  setExpandsOnDoubleClick(true);
  setItemDelegate(new RowDelegate(this));
}

CAddressTree::~CAddressTree() = default;

bool CAddressTree::IsGroupItem(const QTreeWidgetItem* item) {
  return item && item->data(0, kKindRole).toInt() == kGroupKind && !item->parent();
}

bool CAddressTree::IsContactItem(const QTreeWidgetItem* item) {
  return item && item->data(0, kKindRole).toInt() == kContactKind;
}

int CAddressTree::ValueOf(const QTreeWidgetItem* item) {
  return item ? item->data(0, kValueRole).toInt() : -1;
}

const ContactEntry* CAddressTree::EntryOf(const QTreeWidgetItem* item) const {
  if (!IsContactItem(item)) return nullptr;
  return shown_->FindByRecordNumber(ValueOf(item));
}

void CAddressTree::Rebuild() {
  // 1. The expanded state of the groups, by name.
  QHash<QString, bool> expanded;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = topLevelItem(i);
    if (!expanded.contains(item->text(0))) expanded.insert(item->text(0), item->isExpanded());
  }
  // 2. No items (an edit in progress ends with them).
  editedItem_ = nullptr;
  committedText_.reset();
  editMode_ = EditRenameGroup;
  clear();

  // 3. Contacts and groups, in record-number order.
  std::vector<ContactEntry> entries;
  std::vector<std::pair<int, std::string>> groups;
  {
    auto session = store_.OpenStore();
    if (!session) QTRACE(1, "CONTACTS", "address book: the store cannot be opened");
    const int contactCount = store_.GetRecordCount(store::ContactRecord::kKind);
    entries.reserve(contactCount > 0 ? contactCount : 0);
    for (int i = 0; i < contactCount; ++i) {
      ContactEntry entry;
      entry.number = i;
      if (store_.GetRecord(i, entry.record)) entries.push_back(std::move(entry));
    }
    const int groupCount = store_.GetRecordCount(store::GroupRecord::kKind);
    for (int i = 0; i < groupCount; ++i) {
      store::GroupRecord group;
      if (store_.GetRecord(i, group)) groups.emplace_back(i, group.Name());
    }
  }
  // Contacts without a group belong to the first group that exists (in memory only).
  if (!groups.empty())
    for (ContactEntry& entry : entries)
      if (entry.record.Group().empty()) entry.record.SetGroup(groups.front().second);
  directory_.Replace(std::move(entries));
  shown_ = directory_.Current();

  // 4. One bold item per group with its contacts sorted by name, case ignored.
  const auto& list = shown_->entries;
  std::unordered_map<std::string, std::vector<int>> byGroup;
  std::vector<QString> names(list.size());
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    byGroup[list[i].record.Group()].push_back(i);
    names[i] = FromUtf8(list[i].record.DisplayName());
  }
  QFont bold = font();
  bold.setBold(true);
  QList<QTreeWidgetItem*> groupItems;
  for (const auto& [number, name] : groups) {
    auto* groupItem = new QTreeWidgetItem(QStringList(FromUtf8(name)));
    groupItem->setFont(0, bold);
    groupItem->setData(0, kKindRole, kGroupKind);
    groupItem->setData(0, kValueRole, number);
    if (number >= kDefaultGroups) groupItem->setFlags(groupItem->flags() | Qt::ItemIsEditable);
    auto members = byGroup.find(name);
    if (members != byGroup.end()) {
      std::vector<int> order = members->second;
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return QString::compare(names[a], names[b], Qt::CaseInsensitive) < 0;
      });
      QList<QTreeWidgetItem*> children;
      children.reserve(static_cast<qsizetype>(order.size()));
      for (int index : order) {
        auto* child = new QTreeWidgetItem(QStringList(names[index]));
        child->setData(0, kKindRole, kContactKind);
        child->setData(0, kValueRole, list[index].number);
        children.append(child);
      }
      groupItem->addChildren(children);
    }
    groupItems.append(groupItem);
  }
  addTopLevelItems(groupItems);

  // 5. Groups that were open stay open.
  for (QTreeWidgetItem* item : groupItems)
    if (expanded.value(item->text(0), false)) item->setExpanded(true);
  QTRACE(5, "CONTACTS", "address book rebuilt: " << list.size() << " contacts, "
                                                  << groups.size() << " groups");
  emit Rebuilt();
}

bool CAddressTree::OnCommand(int command) {
  switch (command) {
    case CmdCall: CallSelectedContact(QCursor::pos()); return true;
    case CmdUserInfo: EditSelectedContact(); return true;
    case CmdDelete: DeleteSelectedContact(); return true;
    case CmdNewGroup: NewGroup(); return true;
    case CmdNewContact: NewContact(); return true;
    case CmdRenameGroup: RenameGroup(); return true;
    case CmdDeleteGroup: DeleteGroup(); return true;
    default: return false;
  }
}

QMenu* CAddressTree::CreateContextMenu(QTreeWidgetItem* item, QWidget* parent) {
  auto* menu = new QMenu(parent);
  auto add = [&](int textId, int command, bool enabled = true) {
    QAction* action = menu->addAction(Text(textId));
    action->setData(command);
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
  };
  if (IsContactItem(item)) {
    add(msg::MSG_CALL, CmdCall);
    add(msg::TT_USER_INFO, CmdUserInfo);
    add(msg::MSG_DELETE, CmdDelete);
  } else if (IsGroupItem(item)) {
    const int value = ValueOf(item);
    const bool fixed = value >= 0 && value < kDefaultGroups;
    add(msg::TT_NEW_CONTACT, CmdNewContact);
    add(msg::MSG_RENAME_GROUP, CmdRenameGroup, !fixed);
    add(msg::MSG_DELETE_GROUP, CmdDeleteGroup, !fixed);
  } else {
    add(msg::MSG_NEW_GROUP, CmdNewGroup);
  }
  return menu;
}

void CAddressTree::contextMenuEvent(QContextMenuEvent* event) {
  QTreeWidgetItem* item = itemAt(event->pos());
  if (item) setCurrentItem(item);
  QMenu* menu = CreateContextMenu(item, this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
  event->accept();
}

void CAddressTree::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  QTreeWidget::mouseDoubleClickEvent(event);
  if (IsContactItem(item)) {
    setCurrentItem(item);
    CallSelectedContact(event->globalPosition().toPoint());
  }
}

void CAddressTree::keyPressEvent(QKeyEvent* event) {
  QTreeWidget::keyPressEvent(event);
  if (event->key() == Qt::Key_Escape && window() != this) window()->setFocus();
}

void CAddressTree::CallSelectedContact(const QPoint& globalPos) {
  const ContactEntry* entry = EntryOf(currentItem());
  if (!entry) return;
  const store::ContactRecord& r = entry->record;
  std::vector<std::string> numbers;
  if (!r.H323Id().empty()) numbers.push_back(r.H323Id());
  for (int k = 1; k <= store::ContactRecord::kPhones; ++k)
    if (!r.Phone(k).empty()) numbers.push_back(r.Phone(k));
  if (numbers.empty()) return;
  if (numbers.size() == 1)
    host_.DialNumber(FromUtf8(numbers.front()));
  else
    host_.ShowNumberMenu(r, globalPos);
}

bool CAddressTree::StoredGroupExists(const std::string& name, int except) {
  auto session = store_.OpenStore();
  const int count = store_.GetRecordCount(store::GroupRecord::kKind);
  for (int i = 0; i < count; ++i) {
    if (i == except) continue;
    store::GroupRecord group;
    if (store_.GetRecord(i, group) && group.Name() == name) return true;
  }
  return false;
}

std::string CAddressTree::UniqueGroupName(const QString& text, int except) {
  const QString base = text.left(30);
  auto session = store_.OpenStore();
  std::string candidate = StoredForm(base);
  // A digit is appended to the name cut so that both fit the record.
  const std::string stem = StoredForm(base, kGroupBytes - 1);
  for (int i = 1; i <= 9 && StoredGroupExists(candidate, except); ++i)
    candidate = stem + std::to_string(i);
  return candidate;
}

void CAddressTree::NewGroup() {
  const QString base = Text(msg::MSG_NEW_GROUP);
  std::string name = StoredForm(base);
  {
    auto session = store_.OpenStore();
    const int limit = std::max(0, store_.GetRecordCount(store::GroupRecord::kKind)) + 1;
    for (int i = 1; i <= limit && StoredGroupExists(name, -1); ++i) {
      const std::string digits = std::to_string(i);
      name = StoredForm(base, kGroupBytes - digits.size()) + digits;
    }
  }
  auto* item = new QTreeWidgetItem(QStringList(FromUtf8(name)));
  item->setData(0, kKindRole, kGroupKind);
  item->setData(0, kValueRole, -1);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  addTopLevelItem(item);
  setCurrentItem(item);
  editMode_ = EditNewGroup;
  editItem(item);
}

void CAddressTree::RenameGroup() {
  QTreeWidgetItem* item = currentItem();
  if (!item) return;
  editMode_ = EditRenameGroup;
  editItem(item);
}

bool CAddressTree::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  QTreeWidgetItem* item = itemFromIndex(index);
  if (!IsGroupItem(item)) return false;
  const int value = ValueOf(item);
  if (value >= 0 && value < kDefaultGroups) return false;
  if (!QTreeWidget::edit(index, trigger, event)) return false;
  editedItem_ = item;
  committedText_.reset();
  return true;
}

void CAddressTree::commitData(QWidget* editor) {
  // The item's text is set by the end of label editing, after the name is made unique.
  if (auto* line = qobject_cast<QLineEdit*>(editor)) committedText_ = line->text();
}

void CAddressTree::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTreeWidgetItem* item = editedItem_;
  std::optional<QString> text = committedText_;
  editedItem_ = nullptr;
  committedText_.reset();
  QTreeWidget::closeEditor(editor, hint);
  if (hint == QAbstractItemDelegate::RevertModelCache) text.reset();
  if (item && indexOfTopLevelItem(item) >= 0) EndLabelEdit(item, text);
  editMode_ = EditRenameGroup;
}

void CAddressTree::EndLabelEdit(QTreeWidgetItem* item, const std::optional<QString>& text) {
  if (editMode_ == EditNewGroup) {
    const std::string name = UniqueGroupName(text.value_or(item->text(0)), -1);
    item->setText(0, FromUtf8(name));
    store::GroupRecord group;
    group.SetName(name);
    const int number = store_.AppendRecord(group);
    if (number >= 0) {
      QFont bold = font();
      bold.setBold(true);
      item->setFont(0, bold);
      item->setData(0, kValueRole, number);
      QTRACE(4, "CONTACTS", "group " << number << " '" << name << "' added");
    } else {
      QTRACE(1, "CONTACTS", "group '" << name << "' could not be stored");
    }
  } else if (text) {
    const int number = ValueOf(item);
    if (number < kDefaultGroups) return;
    bool changed = false;
    {
      auto session = store_.OpenStore();
      store::GroupRecord group;
      if (!store_.GetRecord(number, group)) return;
      const std::string oldName = group.Name();
      const std::string name = UniqueGroupName(*text, number);
      item->setText(0, FromUtf8(name));
      if (name == oldName) return;
      group.SetName(name);
      if (!store_.PutRecord(number, group)) {
        QTRACE(1, "CONTACTS", "group " << number << " could not be renamed");
        item->setText(0, FromUtf8(oldName));
        return;
      }
      const int count = store_.GetRecordCount(store::ContactRecord::kKind);
      for (int i = 0; i < count; ++i) {
        store::ContactRecord contact;
        if (store_.GetRecord(i, contact) && contact.Group() == oldName) {
          contact.SetGroup(name);
          store_.PutRecord(i, contact);
        }
      }
      changed = true;
      QTRACE(4, "CONTACTS", "group " << number << " renamed to '" << name << "'");
    }
    // The contacts in memory carry the new name too.
    if (changed) Rebuild();
  }
}

void CAddressTree::NewContact() {
  QTreeWidgetItem* item = currentItem();
  if (IsContactItem(item)) item = item->parent();
  store::ContactRecord record;
  if (item) record.SetGroup(Utf8(item->text(0)));
  CNewContactDlg dialog(CNewContactDlg::Appearance::NewContact, record, store_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  const int number = store_.AppendRecord(record);
  QTRACE(4, "CONTACTS", "contact added as record " << number);
  Rebuild();
}

void CAddressTree::EditSelectedContact() {
  const ContactEntry* entry = EntryOf(currentItem());
  if (!entry) return;
  const int number = entry->number;
  store::ContactRecord record = entry->record;
  CNewContactDlg dialog(CNewContactDlg::Appearance::EditContact, record, store_, this);
  if (dialog.exec() == QDialog::Accepted) {
    if (!store_.PutRecord(number, record))
      QTRACE(1, "CONTACTS", "contact " << number << " could not be stored");
    Rebuild();
  }
  setFocus();
}

bool CAddressTree::AskWarning(const QString& name) {
  QMessageBox box(QMessageBox::Warning, Text(msg::MSG_WARNING),
                  QStringLiteral("%1\n'%2'").arg(Text(msg::MSG_ARE_YOU_SURE_TO_DELETE_ONE), name),
                  QMessageBox::Ok | QMessageBox::Cancel, this);
  return box.exec() == QMessageBox::Ok;
}

void CAddressTree::DeleteSelectedContact() {
  QTreeWidgetItem* item = currentItem();
  const ContactEntry* entry = EntryOf(item);
  if (!entry) return;
  const int number = entry->number;
  if (!AskWarning(FromUtf8(entry->record.DisplayName()))) return;
  if (!store_.DeleteRecord(store::ContactRecord::kKind, number)) {
    QTRACE(1, "CONTACTS", "contact " << number << " could not be deleted");
    return;
  }
  delete item;
  // The lookups forget the contact at once (a deleted blocked contact no longer blocks).
  std::vector<ContactEntry> rest;
  rest.reserve(shown_->entries.size());
  for (const ContactEntry& e : shown_->entries)
    if (e.number != number) rest.push_back(e);
  directory_.Replace(std::move(rest));
  shown_ = directory_.Current();
  QTRACE(4, "CONTACTS", "contact " << number << " deleted");
}

void CAddressTree::DeleteGroup() {
  QTreeWidgetItem* item = currentItem();
  if (!IsGroupItem(item)) return;
  const int number = ValueOf(item);
  if (number >= 0 && number < kDefaultGroups) return;
  if (!AskWarning(item->text(0))) return;
  if (number < 0) {  // never stored
    delete item;
    return;
  }
  int moved = 0;
  std::string target;
  {
    auto session = store_.OpenStore();
    store::GroupRecord first, deleted;
    store_.GetRecord(0, first);
    target = first.Name();
    if (!store_.GetRecord(number, deleted)) return;
    const std::string name = deleted.Name();
    if (!store_.DeleteRecord(store::GroupRecord::kKind, number)) {
      QTRACE(1, "CONTACTS", "group " << number << " could not be deleted");
      return;
    }
    const int count = store_.GetRecordCount(store::ContactRecord::kKind);
    for (int i = 0; i < count; ++i) {
      store::ContactRecord contact;
      if (store_.GetRecord(i, contact) && contact.Group() == name) {
        contact.SetGroup(target);
        if (store_.PutRecord(i, contact)) ++moved;
      }
    }
    QTRACE(4, "CONTACTS", "group " << number << " deleted, " << moved << " contacts moved");
  }
  Rebuild();
  if (moved > 0) {
    QMessageBox box(QMessageBox::Information, Text(msg::MSG_WARNING),
                    QStringLiteral("%1 %2 '%3'")
                        .arg(QString::number(moved), Text(msg::MSG_RECORDS_MOVED_TO_GROUP),
                             FromUtf8(target)),
                    QMessageBox::Ok, this);
    box.exec();
  }
}

}  // namespace contacts
