// ContactsHost: what the address book and the call list need from the main window object.
// MainFrame implements it; the widgets of this folder never see MainFrame itself.
#pragma once

#include <QPoint>
#include <QString>

#include "store/ContactRecord.h"

namespace contacts {

class ContactsHost {
 public:
  virtual ~ContactsHost() = default;

  /// Places a call to NUMBER after number translation (and records it as a recent number).
  virtual void DialNumber(const QString& number) = 0;
  /// Places a call to NUMBER as it stands, without translation.
  virtual void DialNumberAsIs(const QString& number) = 0;
  /// Opens the popup that lets the user choose one of CONTACT's numbers (it has two or more)
  /// at GLOBAL_POS, the pointer's position on the screen.
  virtual void ShowNumberMenu(const store::ContactRecord& contact, const QPoint& globalPos) = 0;
  /// Plays the caller's message in the file PATH.
  virtual void PlayMessage(const QString& path) = 0;
  /// The Escape key pressed in the call list: the main window's Escape handling.
  virtual void EscapePressed() = 0;
  /// The directory holding recordings and callers' messages.
  virtual QString RecordingsDirectory() const = 0;
};

}  // namespace contacts
