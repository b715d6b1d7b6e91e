// CAddressTree: the address book on the main window's address-book page. One bold top-level
// item per group (in record order) with the group's contacts below it, sorted by name without
// regard to case. A context menu, label editing and the skin buttons create, rename and
// delete groups, create, edit and delete contacts, and call a contact. The contacts are also
// kept in a ContactDirectory for the lookups other threads make (PresentNumber,
// FindContactByNumber).
#pragma once

#include <QAbstractItemDelegate>
#include <QTreeWidget>

#include <memory>
#include <optional>
#include <string>

#include "contacts/ContactDirectory.h"

class QMenu;

namespace store {
class Store;
}

namespace contacts {

class ContactsHost;

class CAddressTree : public QTreeWidget {
  Q_OBJECT
 public:
  /// Menu and skin commands the tree handles.
  enum Command : int {
    CmdCall = 137,
    CmdUserInfo = 138,
    CmdDelete = 139,
    CmdNewGroup = 218,
    CmdNewContact = 219,
    CmdRenameGroup = 220,
    CmdDeleteGroup = 221,
  };
  /// What the next end of label editing means.
  enum EditMode : int { EditNewGroup = 2, EditRenameGroup = 3 };
  /// Item data roles: kind (0 group, 1 contact) and value (group or contact record number).
  static constexpr int kKindRole = Qt::UserRole;
  static constexpr int kValueRole = Qt::UserRole + 1;
  static constexpr int kItemHeight = 14;

  /// The tree on STORE; HOST dials and opens the number-choice popup. Call Rebuild to fill it.
  CAddressTree(store::Store& store, ContactsHost& host, QWidget* parent = nullptr);
  ~CAddressTree() override;

  /// Reloads contacts and groups from the store and rebuilds all items, keeping the
  /// expanded state of the groups by name.
  void Rebuild();
  /// Runs one of the tree's commands (137-139, 218-221); false for another number.
  bool OnCommand(int command);

  /// NUMBER as the address book shows it (thread-safe).
  QString PresentNumber(const QString& number, bool withNote) const {
    return directory_.PresentNumber(number, withNote);
  }
  /// The first contact whose h323Id equals TEXT exactly (thread-safe).
  std::optional<ContactEntry> FindContactByNumber(const QString& text) const {
    return directory_.FindContactByNumber(text);
  }
  /// The contacts and their lookups; safe to use from any thread.
  const ContactDirectory& Directory() const { return directory_; }

  /// The context menu for ITEM (null: the empty area), as the right button opens it.
  QMenu* CreateContextMenu(QTreeWidgetItem* item, QWidget* parent);
  /// The current edit mode.
  int EditModeValue() const { return editMode_; }
  /// The entry of a contact item, or null.
  const ContactEntry* EntryOf(const QTreeWidgetItem* item) const;

  /// Calls the selected contact (double click, 137).
  void CallSelectedContact(const QPoint& globalPos);
  /// Opens the selected contact for editing (138).
  void EditSelectedContact();
  /// Deletes the selected contact after asking (139).
  void DeleteSelectedContact();
  /// Adds a group and starts naming it (218).
  void NewGroup();
  /// Opens the contact form for a new contact in the selected group (219).
  void NewContact();
  /// Starts renaming the selected group (220).
  void RenameGroup();
  /// Deletes the selected group after asking, moving its contacts to the first group (221).
  void DeleteGroup();

 signals:
  /// The tree was rebuilt from the store.
  void Rebuilt();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void commitData(QWidget* editor) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  static bool IsGroupItem(const QTreeWidgetItem* item);
  static bool IsContactItem(const QTreeWidgetItem* item);
  static int ValueOf(const QTreeWidgetItem* item);
  void EndLabelEdit(QTreeWidgetItem* item, const std::optional<QString>& text);
  /// TEXT made unique among the stored groups (cut to 30 characters, then 1..9 appended);
  /// the group EXCEPT (a record number, or -1) does not count.
  std::string UniqueGroupName(const QString& text, int except);
  bool StoredGroupExists(const std::string& name, int except);
  bool AskWarning(const QString& name);

  store::Store& store_;
  ContactsHost& host_;
  ContactDirectory directory_;
  std::shared_ptr<const ContactDirectory::Snapshot> shown_;  // the contacts the items refer to
  int editMode_ = EditRenameGroup;
  QTreeWidgetItem* editedItem_ = nullptr;
  std::optional<QString> committedText_;
};

}  // namespace contacts
