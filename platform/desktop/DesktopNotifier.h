// DesktopNotifier: desktop notifications through the session bus's notification service
// (org.freedesktop.Notifications). A notification carries a default action, so a click on it
// is reported (Activated). Without a session bus or a notification service nothing is shown
// and the trace says so once; the program goes on as before.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace platform {

class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  /// A notifier that names itself APPNAME and shows ICON (a theme name or a file path).
  DesktopNotifier(const QString& appName, const QString& icon, QObject* parent = nullptr);

  /// Shows SUMMARY with BODY (asynchronously). False when no session bus can be reached;
  /// a missing notification service shows up later as one trace line. A KEPT notification
  /// does not expire and stays until CloseKept (or the user closes it); it replaces the kept
  /// one shown before.
  bool Notify(const QString& summary, const QString& body, bool kept = false);
  /// Closes the kept notification, if one is open.
  void CloseKept();
  /// The number of notifications the service accepted so far.
  int Accepted() const { return accepted_; }

 signals:
  /// One of our notifications was clicked (its default action).
  void Activated();

 private slots:
  void OnActionInvoked(uint id, const QString& action);
  void OnClosed(uint id, uint reason);

 private:
  void ReportMissing(const QString& why);

  QString appName_;
  QString icon_;
  QSet<uint> shown_;  // ids of our notifications still open
  uint kept_ = 0;     // id of the kept notification still open (0: none)
  bool keptPending_ = false;  // a kept notification was sent and its id is not known yet
  bool closeWhenKnown_ = false;
  bool connected_ = false;
  bool reported_ = false;
  int accepted_ = 0;
};

}  // namespace platform
