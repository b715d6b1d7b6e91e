// HandOver: the message a second copy of the program sends to the running one.
//
// On the wire (a local stream socket in the user's private runtime directory, named after the
// instance): u32 title length, title bytes (the running copy answers only when the title is
// its own, as a window search by class and title would), u32 code, u32 byte count, the bytes.
// All numbers little-endian. The running copy answers one byte: 1 handled, 0 not for it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace platform {

/// Largest payload the running copy accepts; larger announcements are dropped.
inline constexpr std::uint32_t kMaxHandOverBytes = 4096;

/// Encodes one hand-over message.
QByteArray EncodeHandOver(const QByteArray& title, std::uint32_t code, const QByteArray& bytes);

/// Listens for hand-over messages in the running copy.
class HandOverServer : public QObject {
  Q_OBJECT
 public:
  /// Prepares a server for the instance NAME answering to window TITLE.
  HandOverServer(const QString& name, const QByteArray& title, QObject* parent = nullptr);
  ~HandOverServer() override;

  /// Starts listening (removing a stale socket left by a crashed copy); false on failure.
  bool Listen();
  /// The socket's path (empty before Listen).
  QString Path() const;

 signals:
  /// A complete message arrived; the sender waits until the connected slots return.
  void received(quint32 code, const QByteArray& bytes);

 private:
  void OnNewConnection();
  void OnReadyRead(QLocalSocket* socket);

  QString name_;
  QByteArray title_;
  std::unique_ptr<QLocalServer> server_;
};

/// What happened to a hand-over sent by SendHandOver.
enum class HandOverResult { Delivered, NotRunning, NotForIt, TimedOut };

/// Sends a message to the running copy and waits (at most TIMEOUTMS) until it was handled.
HandOverResult SendHandOver(const QString& name, const QByteArray& title, std::uint32_t code,
                            const QByteArray& bytes, int timeoutMs = 5000);

}  // namespace platform
