// CNewContactDlg: the modal form in which a contact is created or edited. It works on a
// ContactRecord the caller owns: read at construction, rewritten completely on OK. The form
// reads the group names from the store and writes nothing there.
#pragma once

#include <QDateTime>
#include <QDialog>

#include <array>
#include <cstdint>

#include "store/ContactRecord.h"

class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace store {
class Store;
}

namespace contacts {

class CNewContactDlg : public QDialog {
  Q_OBJECT
 public:
  enum class Appearance { NewContact, EditContact };

  /// A form on RECORD (kept by reference and rewritten on OK); STORE gives the group list.
  CNewContactDlg(Appearance appearance, store::ContactRecord& record, store::Store& store,
                 QWidget* parent = nullptr);

  /// The time zone the form will store, in minutes.
  int TimeZoneMinutes() const { return timeZone_; }

  /// Takes the values from the controls into the caller's record and closes with OK.
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* MakeEdit(const char* objectName, int limit, const std::string& text);
  void BuildForm(store::Store& store);
  void FillGroups(store::Store& store);
  void OnTimeZoneChanged(int index);
  void LimitNotes();

  Appearance appearance_;
  store::ContactRecord& record_;
  store::ContactRecord initial_;  // the values read at construction
  std::string groupName_;
  std::int64_t birthDate_ = 0;
  QDateTime shownBirthDate_;      // what the picker showed at opening
  int timeZone_ = 0;

  QLineEdit* h323Id_ = nullptr;
  QLineEdit* name_ = nullptr;
  QComboBox* group_ = nullptr;
  QDateTimeEdit* birthDateEdit_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* homePage_ = nullptr;
  QLineEdit* company_ = nullptr;
  std::array<QLineEdit*, 5> phones_{};
  std::array<QLineEdit*, 5> phoneLabels_{};
  QLineEdit* city_ = nullptr;
  QLineEdit* state_ = nullptr;
  QLineEdit* country_ = nullptr;
  QComboBox* timeZoneList_ = nullptr;
  QLineEdit* streetAddress_ = nullptr;
  QPlainTextEdit* notes_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace contacts
