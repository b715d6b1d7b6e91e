// Shared fixture pieces of the address book and call list tests: the application object, a
// catalogue whose every text is its key, a store in a temporary directory, a recording host,
// and a helper that acts on the next modal window.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contacts/ContactsHost.h"
#include "core/MessageCatalogue.h"
#include "core/MessageIds.h"
#include "store/CallRecord.h"
#include "store/ContactRecord.h"
#include "store/GroupRecord.h"
#include "store/Store.h"

namespace testsupport {

/// The one application object of the test program.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "contacts_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

/// Loads a catalogue in which every text is its own key, except the ones in OVERRIDES.
inline void LoadKeyCatalogue(const QString& dir,
                             const std::vector<std::pair<int, std::string>>& overrides = {}) {
  const QString path = dir + "/Messages.ini";
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  for (int i = 0; i < msg::MESSAGE_COUNT; ++i) {
    std::string text = msg::kKeys[i];
    for (const auto& [id, value] : overrides)
      if (id == i) text = value;
    file.write((std::string(msg::kKeys[i]) + "=" + text + "\n").c_str());
  }
  file.close();
  core::Catalogue().Load(path.toStdString());
}

/// The catalogue text of ID.
inline QString T(int id) { return core::Catalogue().GetText(id); }

/// Runs ACTION on the next modal window that opens (polled; gives up after 30 seconds).
inline void WhenModal(std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
  auto deadline = std::make_shared<QDeadlineTimer>(30000);
  QObject::connect(timer, &QTimer::timeout, [timer, deadline, action] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible()) {
      timer->stop();
      timer->deleteLater();
      action(modal);
    } else if (deadline->hasExpired()) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal window opened";
    }
  });
  timer->start(5);
}

/// Clicks the message box button B of the modal message box W, remembering its text.
inline void AnswerBox(QWidget* w, QMessageBox::StandardButton b, QString* text = nullptr,
                      QString* title = nullptr) {
  auto* box = qobject_cast<QMessageBox*>(w);
  ASSERT_NE(box, nullptr) << "expected a message box";
  if (text) *text = box->text();
  if (title) *title = box->windowTitle();
  box->button(b)->click();
}

/// Clicks the push button named NAME inside W.
inline void ClickButton(QWidget* w, const char* name) {
  auto* button = w->findChild<QPushButton*>(name);
  ASSERT_NE(button, nullptr) << name;
  button->click();
}

/// A store in a temporary directory with the three default groups.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(dir_.isValid());
    LoadKeyCatalogue(dir_.path());
    store_ = std::make_unique<store::Store>((dir_.path() + "/test.db").toStdString(), "pw");
    for (const char* name : {"Friends", "Business", "Black"}) AddGroup(name);
  }

  int AddGroup(const std::string& name) {
    store::GroupRecord g;
    g.SetName(name);
    return store_->AppendRecord(g);
  }
  std::string GroupName(int number) {
    store::GroupRecord g;
    return store_->GetRecord(number, g) ? g.Name() : std::string("<missing>");
  }
  std::vector<std::string> GroupNames() {
    std::vector<std::string> names;
    const int n = store_->GetRecordCount(store::GroupRecord::kKind);
    for (int i = 0; i < n; ++i) {
      store::GroupRecord g;
      if (store_->GetRecord(i, g)) names.push_back(g.Name());
    }
    return names;
  }
  int AddContact(const std::string& name, const std::string& group, const std::string& h323Id = {},
                 std::vector<std::pair<int, std::string>> phones = {}) {
    store::ContactRecord c;
    c.SetName(name);
    c.SetGroup(group);
    c.SetH323Id(h323Id);
    for (const auto& [k, number] : phones) c.SetPhone(k, number);
    return store_->AppendRecord(c);
  }
  store::ContactRecord Contact(int number) {
    store::ContactRecord c;
    EXPECT_TRUE(store_->GetRecord(number, c)) << "contact " << number;
    return c;
  }
  int AddCall(int flags, std::int32_t time, const std::string& party,
              const std::string& message = {}, int duration = 0, int reason = 3) {
    store::CallRecord r;
    r.SetFlags(flags);
    r.SetTime(time);
    r.SetRemoteParty(party);
    r.SetMessageFile(message);
    r.SetDuration(duration);
    r.SetEndReason(reason);
    return store_->AppendRecord(r);
  }
  bool CallExists(int number) {
    store::CallRecord r;
    return store_->GetRecord(number, r);
  }

  QTemporaryDir dir_;
  std::unique_ptr<store::Store> store_;
};

/// Records what the widgets ask of the main window.
class FakeHost : public contacts::ContactsHost {
 public:
  void DialNumber(const QString& number) override { dialled.push_back("T:" + number); }
  void DialNumberAsIs(const QString& number) override { dialled.push_back("A:" + number); }
  void ShowNumberMenu(const store::ContactRecord& contact, const QPoint&) override {
    menus.push_back(QString::fromUtf8(contact.DisplayName()));
  }
  void PlayMessage(const QString& path) override { played.push_back(path); }
  void EscapePressed() override { ++escapes; }
  QString RecordingsDirectory() const override { return recordings; }

  QStringList dialled;
  QStringList menus;
  QStringList played;
  int escapes = 0;
  QString recordings;
};

}  // namespace testsupport
