#include "platform/power/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

#include "platform/Trace.h"

namespace platform {

SleepInhibitor::~SleepInhibitor() { Release(); }

bool SleepInhibitor::Acquire(const QString& who, const QString& why) {
  if (fd_ >= 0) return true;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    QTRACE(4, "POWER", "no system bus; suspend is not refused");
    return false;
  }
  const QString service = "org.freedesktop.login1";
  if (!bus.interface() || !bus.interface()->isServiceRegistered(service)) {
    QTRACE(4, "POWER", "logind is not running; suspend is not refused");
    return false;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(service, "/org/freedesktop/login1",
                                                     "org.freedesktop.login1.Manager", "Inhibit");
  call << QString("sleep") << who << why << QString("block");
  QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 2000);
  if (!reply.isValid() || !reply.value().isValid()) {
    QTRACE(3, "POWER", "logind refused the sleep inhibitor: " << reply.error().message().toStdString());
    return false;
  }
  // The reply's descriptor closes with the reply object; keep our own copy.
  fd_ = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
  QTRACE(3, "POWER", (fd_ >= 0 ? "suspend and stand-by are refused while running" : "cannot keep the inhibitor"));
  return fd_ >= 0;
}

void SleepInhibitor::Release() {
  if (fd_ >= 0) {
    ::close(fd_);
    QTRACE(3, "POWER", "suspend allowed again");
  }
  fd_ = -1;
}

}  // namespace platform
