// MainFrame's place on the desktop: notifications of missed calls and of messages left on the
// answering machine (a click opens the call list), the missed-call mark, and the check that
// screen readers can reach the window. Neither is needed for calls: what is missing is traced
// and skipped.
//
// A missed call is marked until the user turns to the call list: the idle status text and the
// notification-area icon's tooltip count the missed calls, and the notification stays open.
// It is shown also while the window is active: the ringing brought the window to the front,
// which says nothing about whether anyone is there.
#include "app/MainFrame.h"

#include "core/Commands.h"
#include "core/MessageCatalogue.h"
#include "core/MessageFormat.h"
#include "core/MessageIds.h"
#include "platform/Trace.h"
#include "platform/desktop/AccessibilityBus.h"
#include "platform/desktop/DesktopNotifier.h"
#include "telephony/CallControl.h"
#include "ui/MainWindow.h"

namespace app {

void MainFrame::CheckDesktopServices() {
  if (desktopChecked_) return;
  desktopChecked_ = true;
  platform::CheckAccessibilityBus(this, [](const QString& address, const QString& why) {
    if (address.isEmpty())
      QTRACE(2, "A11Y", "screen readers cannot reach the window: " << why.toStdString());
    else
      QTRACE(4, "A11Y", "accessibility bus at " << address.toStdString());
  });
}

void MainFrame::CallMissed(const QString& party) {
  if (!window_ || destroying_) return;
  const QString mark = core::FormatMessage(core::Catalogue().GetText(msg::MSG_MISSED_CALLS),
                                           {QString::number(callControl_->MissedUnseen())});
  window_->SetTrayNote(mark);
  QTRACE(3, "MAIN", "missed call from " << party.toStdString() << "; marked: " << mark.toStdString());
  if (!notifier_) {
    notifier_ = new platform::DesktopNotifier(QString::fromStdString(paths_.baseName), QStringLiteral("quorvel"), this);
    connect(notifier_, &platform::DesktopNotifier::Activated, this, &MainFrame::OpenCallListFromNotification);
  }
  notifier_->Notify(mark, core::Catalogue().GetText(msg::MSG_INCOMING_CALL) + QLatin1Char(' ') + party, true);
}

void MainFrame::CallListShown() {
  if (callControl_->MissedUnseen() == 0) return;
  callControl_->MissedCallsSeen();
  if (window_) window_->SetTrayNote({});
  if (notifier_) notifier_->CloseKept();
  QTRACE(3, "MAIN", "call list looked at: the missed-call mark is gone");
}

void MainFrame::MessageLeft(const QString& party) {
  NotifyDesktop(core::Catalogue().GetText(msg::MSG_AUTOANSWER),
                core::Catalogue().GetText(msg::MSG_TAKING_MESSAGE) + QLatin1Char(' ') + party);
}

void MainFrame::NotifyDesktop(const QString& summary, const QString& body) {
  if (!window_ || destroying_) return;
  // The user looking at the window sees the status line; a notification would only repeat it.
  if (window_->isVisible() && !window_->isMinimized() && window_->isActiveWindow()) {
    QTRACE(4, "NOTIFY", "not shown while the window is active: " << summary.toStdString());
    return;
  }
  if (!notifier_) {
    notifier_ = new platform::DesktopNotifier(QString::fromStdString(paths_.baseName), QStringLiteral("quorvel"), this);
    connect(notifier_, &platform::DesktopNotifier::Activated, this, &MainFrame::OpenCallListFromNotification);
  }
  notifier_->Notify(summary, body);
}

void MainFrame::OpenCallListFromNotification() {
  if (!window_ || destroying_) return;
  window_->RestoreFromTray();
  window_->HandleUiCommand(cmd::Calls, QPoint());
  QTRACE(3, "MAIN", "call list opened from a notification");
}

}  // namespace app
