#include "platform/instance/HandOver.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/Trace.h"
#include "platform/instance/RuntimeDir.h"

namespace platform {
namespace {

constexpr int kMaxTitle = 255;
constexpr int kConnectionTimeoutMs = 3000;

QString SocketPath(const QString& name) {
  std::string dir = UserRuntimeDirectory();
  if (dir.empty()) return {};
  return QString::fromStdString(dir) + "/" + name;
}

void AppendU32(QByteArray& out, std::uint32_t v) {
  char b[4];
  qToLittleEndian(v, b);
  out.append(b, 4);
}

std::uint32_t ReadU32(const QByteArray& in, qsizetype at) {
  return qFromLittleEndian<std::uint32_t>(in.constData() + at);
}

// Only this user's processes may hand over; the directory is private, and the peer is checked
// again in case the socket was reached some other way.
bool PeerIsSameUser(QLocalSocket* socket) {
  struct ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return false;
  return cred.uid == geteuid();
}

}  // namespace

QByteArray EncodeHandOver(const QByteArray& title, std::uint32_t code, const QByteArray& bytes) {
  QByteArray out;
  QByteArray t = title.left(kMaxTitle);
  AppendU32(out, static_cast<std::uint32_t>(t.size()));
  out.append(t);
  AppendU32(out, code);
  AppendU32(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes);
  return out;
}

HandOverServer::HandOverServer(const QString& name, const QByteArray& title, QObject* parent)
    : QObject(parent), name_(name), title_(title.left(kMaxTitle)) {}

HandOverServer::~HandOverServer() = default;

bool HandOverServer::Listen() {
  QString path = SocketPath(name_);
  if (path.isEmpty()) return false;
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(path);  // we own the instance lock, so a leftover is stale
  if (!server_->listen(path)) {
    QTRACE(1, "INSTANCE", "cannot listen on " << path.toStdString() << ": "
                                              << server_->errorString().toStdString());
    server_.reset();
    return false;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, &HandOverServer::OnNewConnection);
  QTRACE(4, "INSTANCE", "hand-over socket " << path.toStdString());
  return true;
}

QString HandOverServer::Path() const { return server_ ? server_->fullServerName() : QString(); }

void HandOverServer::OnNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (!PeerIsSameUser(socket)) {
      QTRACE(2, "INSTANCE", "hand-over from another user refused");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A sender that never completes its message is dropped.
    QPointer<QLocalSocket> guard(socket);
    QTimer::singleShot(kConnectionTimeoutMs, socket, [guard] {
      if (guard && guard->property("done").isNull()) guard->abort();
    });
  }
}

void HandOverServer::OnReadyRead(QLocalSocket* socket) {
  if (!socket->property("done").isNull()) {
    socket->readAll();
    return;
  }
  QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
  socket->setProperty("buffer", buffer);
  if (buffer.size() < 4) return;
  std::uint32_t titleLength = ReadU32(buffer, 0);
  if (titleLength > kMaxTitle) {
    QTRACE(2, "INSTANCE", "hand-over with a malformed title ignored");
    socket->setProperty("done", true);
    socket->abort();
    return;
  }
  qsizetype head = 4 + titleLength + 8;
  if (buffer.size() < head) return;
  QByteArray title = buffer.mid(4, titleLength);
  std::uint32_t code = ReadU32(buffer, 4 + titleLength);
  std::uint32_t count = ReadU32(buffer, 4 + titleLength + 4);
  if (count > kMaxHandOverBytes) {
    QTRACE(2, "INSTANCE", "hand-over of " << count << " bytes ignored");
    socket->setProperty("done", true);
    socket->abort();
    return;
  }
  if (buffer.size() < head + static_cast<qsizetype>(count)) return;  // wait for the rest
  socket->setProperty("done", true);
  if (title != title_) {
    QTRACE(3, "INSTANCE", "hand-over for window '" << title.toStdString() << "' is not for us");
    socket->write("\0", 1);
    socket->flush();
    return;
  }
  QTRACE(3, "INSTANCE", "hand-over code " << code << " with " << count << " bytes");
  emit received(code, buffer.mid(head, count));
  socket->write("\1", 1);
  socket->flush();
}

HandOverResult SendHandOver(const QString& name, const QByteArray& title, std::uint32_t code,
                            const QByteArray& bytes, int timeoutMs) {
  QString path = SocketPath(name);
  if (path.isEmpty()) return HandOverResult::NotRunning;
  QLocalSocket socket;
  QElapsedTimer clock;
  clock.start();
  socket.connectToServer(path);
  if (!socket.waitForConnected(timeoutMs)) {
    QTRACE(3, "INSTANCE", "no running copy answers on " << path.toStdString());
    return HandOverResult::NotRunning;
  }
  socket.write(EncodeHandOver(title, code, bytes));
  if (!socket.waitForBytesWritten(timeoutMs)) return HandOverResult::TimedOut;
  while (socket.bytesAvailable() < 1) {
    int left = timeoutMs - static_cast<int>(clock.elapsed());
    if (left <= 0 || !socket.waitForReadyRead(left))
      return socket.state() == QLocalSocket::ConnectedState ? HandOverResult::TimedOut
                                                            : HandOverResult::NotForIt;
  }
  char answer = 0;
  socket.read(&answer, 1);
  return answer == 1 ? HandOverResult::Delivered : HandOverResult::NotForIt;
}

}  // namespace platform
