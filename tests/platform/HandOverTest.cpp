#include "platform/instance/HandOver.h"
#include "platform/instance/InstanceLock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QSemaphore>
#include <QThread>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kName = "test-instance";

// A hand-over server living on a thread of its own, as the running copy's UI thread would.
class ServerThread : public QThread {
 public:
  explicit ServerThread(QByteArray title) : title_(std::move(title)) {}
  void run() override {
    platform::HandOverServer server(kName, title_);
    QObject::connect(&server, &platform::HandOverServer::received, [this](quint32 code, const QByteArray& bytes) {
      std::lock_guard lock(mutex);
      messages.emplace_back(code, bytes);
    });
    listening = server.Listen();
    ready.release();
    exec();
  }
  std::vector<std::pair<quint32, QByteArray>> Messages() {
    std::lock_guard lock(mutex);
    return messages;
  }
  std::mutex mutex;
  std::vector<std::pair<quint32, QByteArray>> messages;
  QSemaphore ready;
  std::atomic<bool> listening{false};

 private:
  QByteArray title_;
};

class HandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit().constData(), 1);
  }
  void StartServer(const QByteArray& title) {
    server_ = std::make_unique<ServerThread>(title);
    server_->start();
    server_->ready.acquire();
    ASSERT_TRUE(server_->listening);
  }
  void TearDown() override {
    if (server_) {
      server_->quit();
      server_->wait();
    }
  }
  QTemporaryDir dir_;
  std::unique_ptr<ServerThread> server_;
};

TEST_F(HandOverTest, NumberIsDeliveredAndSenderWaitsForIt) {
  StartServer("quorvel");
  auto result = platform::SendHandOver(kName, "quorvel", 1, "12345");
  EXPECT_EQ(result, platform::HandOverResult::Delivered);
  auto messages = server_->Messages();  // handled before the sender returned
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, 1u);
  EXPECT_EQ(messages[0].second, QByteArray("12345"));
}

TEST_F(HandOverTest, EmptyPayloadAndExitCodeAreDelivered) {
  StartServer("quorvel");
  EXPECT_EQ(platform::SendHandOver(kName, "quorvel", 1, {}), platform::HandOverResult::Delivered);
  EXPECT_EQ(platform::SendHandOver(kName, "quorvel", 2, {}), platform::HandOverResult::Delivered);
  auto messages = server_->Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].second.isEmpty());
  EXPECT_EQ(messages[1].first, 2u);
}

TEST_F(HandOverTest, CopyUnderAnotherNameGetsNoHandOver) {
  StartServer("quorvel");
  EXPECT_EQ(platform::SendHandOver(kName, "quorvel-beta", 1, "777"), platform::HandOverResult::NotForIt);
  EXPECT_TRUE(server_->Messages().empty());
}

TEST_F(HandOverTest, NoRunningCopy) {
  EXPECT_EQ(platform::SendHandOver(kName, "quorvel", 1, "1", 1000), platform::HandOverResult::NotRunning);
}

// Malformed senders: a count beyond what was sent, an absurd count, an absurd title length.
TEST_F(HandOverTest, MalformedMessagesAreIgnored) {
  StartServer("quorvel");
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  QByteArray shortPayload = platform::EncodeHandOver("quorvel", 1, "12345");
  shortPayload.chop(2);  // the count says 5, only 3 follow
  QByteArray hugeCount = platform::EncodeHandOver("quorvel", 1, "");
  hugeCount[hugeCount.size() - 1] = 0x7f;  // count 0x7f000000
  QByteArray hugeTitle("\xff\xff\xff\x7f", 4);
  for (const Case& c : {Case{"count beyond payload", shortPayload}, Case{"huge count", hugeCount},
                        Case{"huge title", hugeTitle}}) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(getenv("XDG_RUNTIME_DIR")) + "/" + kName);
    ASSERT_TRUE(socket.waitForConnected(2000)) << c.what;
    socket.write(c.bytes);
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
  }
  // A well-formed message after them still gets through, and only it was delivered.
  EXPECT_EQ(platform::SendHandOver(kName, "quorvel", 1, "42"), platform::HandOverResult::Delivered);
  auto messages = server_->Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, QByteArray("42"));
}

TEST_F(HandOverTest, InstanceLockIsExclusivePerUser) {
  platform::InstanceLock first(kName);
  EXPECT_FALSE(first.AlreadyRunning());
  {
    platform::InstanceLock second(kName);
    EXPECT_TRUE(second.AlreadyRunning());
  }
  first.Close();
  platform::InstanceLock third(kName);
  EXPECT_FALSE(third.AlreadyRunning());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
