#include "platform/desktop/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "platform/Trace.h"

namespace platform {
namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kDefaultTimeout = -1;  // the service decides
constexpr int kNeverExpires = 0;
}  // namespace

DesktopNotifier::DesktopNotifier(const QString& appName, const QString& icon, QObject* parent)
    : QObject(parent), appName_(appName), icon_(icon) {}

void DesktopNotifier::ReportMissing(const QString& why) {
  if (reported_) return;
  reported_ = true;
  QTRACE(2, "NOTIFY", "no desktop notifications: " << why.toStdString());
}

bool DesktopNotifier::Notify(const QString& summary, const QString& body, bool kept) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    ReportMissing(QStringLiteral("no session bus (") + bus.lastError().message() + QStringLiteral(")"));
    return false;
  }
  if (!connected_) {
    connected_ = true;
    bus.connect(kService, kPath, kInterface, "ActionInvoked", this, SLOT(OnActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, "NotificationClosed", this, SLOT(OnClosed(uint, uint)));
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  const QStringList actions = {QStringLiteral("default"), summary};
  QVariantMap hints;
  if (kept) {
    hints.insert(QStringLiteral("resident"), true);  // a click does not remove it
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    keptPending_ = true;
    closeWhenKnown_ = false;
  }
  call << appName_ << (kept ? kept_ : 0u) << icon_ << summary << body << actions << hints
       << (kept ? kNeverExpires : kDefaultTimeout);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, summary, kept](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<uint> reply = *w;
    w->deleteLater();
    if (kept) keptPending_ = false;
    if (reply.isError()) {
      ReportMissing(reply.error().name() + QStringLiteral(": ") + reply.error().message());
      return;
    }
    shown_.insert(reply.value());
    ++accepted_;
    QTRACE(4, "NOTIFY", "notification " << reply.value() << " shown" << (kept ? " (kept)" : "") << ": "
                                        << summary.toStdString());
    if (kept) {
      kept_ = reply.value();
      if (closeWhenKnown_) CloseKept();
    }
  });
  return true;
}

void DesktopNotifier::CloseKept() {
  if (keptPending_) {
    closeWhenKnown_ = true;  // closed as soon as its id comes back
    return;
  }
  if (kept_ == 0) return;
  const uint id = kept_;
  kept_ = 0;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
  call << id;
  QDBusConnection::sessionBus().asyncCall(call, 5000);
  QTRACE(4, "NOTIFY", "notification " << id << " closed by the program");
}

void DesktopNotifier::OnActionInvoked(uint id, const QString& action) {
  if (!shown_.contains(id)) return;  // another program's notification
  QTRACE(4, "NOTIFY", "notification " << id << " clicked (" << action.toStdString() << ")");
  emit Activated();
}

void DesktopNotifier::OnClosed(uint id, uint reason) {
  if (id == kept_) kept_ = 0;
  if (shown_.remove(id)) QTRACE(5, "NOTIFY", "notification " << id << " closed (reason " << reason << ")");
}

}  // namespace platform
