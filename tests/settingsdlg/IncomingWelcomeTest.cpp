// The welcome message in the incoming-call dialog: Record and Play on the test configuration's
// ALSA file devices, and what OK and Cancel leave of "WelcomeMessage.wav" and
// "WelcomeMessage.tmp".
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "audio/GreetingRecorder.h"
#include "core/Settings.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/contacts/ContactsTestSupport.h"
#include "ui/settings/CIncomingDlg.h"

namespace {

using audiotest::ReadAll;

std::uint32_t Le32(const std::vector<char>& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}

class IncomingWelcomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::App();
    testsupport::LoadKeyCatalogue(QString::fromStdString(dir_.File("")));
    audiotest::RouteDevices(dir_);
    input_ = audiotest::Pattern(256 * 1024);
    audiotest::WriteFile(dir_.File("in.raw"), input_);
    settings_.playDevice = QString::fromLatin1(audiotest::kFileDevice);
    settings_.recordDevice = QStringLiteral("quorvel test FILE device");  // found without regard to case
  }
  std::unique_ptr<ui::CIncomingDlg> Dialog() {
    auto dialog = std::make_unique<ui::CIncomingDlg>(settings_, nullptr, QString::fromStdString(Dir()));
    dialog->show();
    return dialog;
  }
  std::string Dir() const { return dir_.File("").substr(0, dir_.File("").size() - 1); }
  std::string Wav() const { return dir_.File("WelcomeMessage.wav"); }
  std::string Tmp() const { return dir_.File("WelcomeMessage.tmp"); }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  /// Records for MS milliseconds with the Record button.
  void Record(ui::CIncomingDlg& dialog, int ms) {
    dialog.RecordButton()->click();
    ASSERT_EQ(dialog.RecordButton()->text(), testsupport::T(msg::MSG_STOP));
    ASSERT_FALSE(dialog.PlayButton()->isEnabled());
    QTest::qWait(ms);
  }
  /// Waits until both buttons are enabled again (a playback ended).
  bool WaitButtons(ui::CIncomingDlg& dialog, int ms) {
    return QTest::qWaitFor([&] { return dialog.RecordButton()->isEnabled() && dialog.PlayButton()->isEnabled(); },
                           ms);
  }

  audiotest::ScratchDir dir_;
  std::vector<char> input_;
  core::Settings settings_;
};

TEST_F(IncomingWelcomeTest, RecordingWritesWholeBlocksWithTheSizesInTheHeader) {
  auto dialog = Dialog();
  ASSERT_TRUE(dialog->Greeting().HasInput());
  Record(*dialog, 1500);
  dialog->RecordButton()->click();
  EXPECT_EQ(dialog->RecordButton()->text(), testsupport::T(msg::MSG_RECORD));
  EXPECT_TRUE(dialog->PlayButton()->isEnabled());
  EXPECT_TRUE(dialog->Greeting().HasNewRecording());
  std::vector<char> file = ReadAll(Tmp());
  ASSERT_GT(file.size(), 44u);
  const std::uint32_t data = Le32(file, 40);
  EXPECT_EQ(data, file.size() - 44);
  EXPECT_EQ(Le32(file, 4), data + 36);
  EXPECT_EQ(data % 1024, 0u);
  EXPECT_GE(data / 1024, 12u);  // about 24 blocks in 1.5 s
  EXPECT_LE(data / 1024, 40u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(file, 24), 8000u);
  // The samples are what the device captured, in order.
  EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), input_.begin()));
  EXPECT_FALSE(Exists(Wav()));
}

TEST_F(IncomingWelcomeTest, RecordThenCancelKeepsTheOldWelcomeMessage) {
  const std::vector<char> old = audiotest::MakeWave({}, audiotest::Pattern(4096));
  audiotest::WriteFile(Wav(), old);
  auto dialog = Dialog();
  Record(*dialog, 300);
  testsupport::ClickButton(dialog.get(), "cancel");  // stops the recording too
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_FALSE(dialog->Greeting().IsRecording());
  EXPECT_FALSE(Exists(Tmp()));
  EXPECT_EQ(ReadAll(Wav()), old);
}

TEST_F(IncomingWelcomeTest, RecordThenOkReplacesTheWelcomeMessage) {
  audiotest::WriteFile(Wav(), audiotest::MakeWave({}, audiotest::Pattern(4096)));
  for (bool stopFirst : {true, false}) {
    auto dialog = Dialog();
    Record(*dialog, 300);
    if (stopFirst) dialog->RecordButton()->click();
    std::vector<char> recorded;
    if (stopFirst) recorded = ReadAll(Tmp());
    testsupport::ClickButton(dialog.get(), "ok");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(Exists(Tmp()));
    std::vector<char> now = ReadAll(Wav());
    ASSERT_GT(now.size(), 44u);
    EXPECT_EQ(Le32(now, 40), now.size() - 44);
    EXPECT_TRUE(std::equal(now.begin() + 44, now.end(), input_.begin()));
    if (stopFirst) {
      EXPECT_EQ(now, recorded);
    }
  }
}

TEST_F(IncomingWelcomeTest, OkWithoutANewRecordingLeavesTheWelcomeMessage) {
  const std::vector<char> old = audiotest::MakeWave({}, audiotest::Pattern(2048));
  audiotest::WriteFile(Wav(), old);
  auto dialog = Dialog();
  testsupport::ClickButton(dialog.get(), "ok");
  EXPECT_EQ(ReadAll(Wav()), old);
  EXPECT_FALSE(Exists(Tmp()));
}

TEST_F(IncomingWelcomeTest, PlayPlaysTheNewRecordingElseTheMessageInUse) {
  const std::vector<char> old = audiotest::Pattern(3 * 1024);
  audiotest::WriteFile(Wav(), audiotest::MakeWave({}, old));
  auto dialog = Dialog();
  dialog->PlayButton()->click();
  EXPECT_FALSE(dialog->RecordButton()->isEnabled());
  EXPECT_FALSE(dialog->PlayButton()->isEnabled());
  ASSERT_TRUE(WaitButtons(*dialog, 5000));
  EXPECT_EQ(audiotest::ReadDeviceOutput(dir_.File("out.raw")), old);
  audiotest::RemoveDeviceOutput(dir_.File("out.raw"));

  Record(*dialog, 300);
  dialog->RecordButton()->click();
  std::vector<char> recorded = ReadAll(Tmp());
  ASSERT_GT(recorded.size(), 44u);
  dialog->PlayButton()->click();
  ASSERT_TRUE(WaitButtons(*dialog, 5000));
  EXPECT_EQ(audiotest::ReadDeviceOutput(dir_.File("out.raw")), std::vector<char>(recorded.begin() + 44, recorded.end()));
}

TEST_F(IncomingWelcomeTest, PlayOfAMissingOrOddFileEndsAtOnce) {
  auto dialog = Dialog();
  dialog->PlayButton()->click();  // no welcome message yet
  EXPECT_TRUE(dialog->RecordButton()->isEnabled());
  EXPECT_TRUE(dialog->PlayButton()->isEnabled());
  audiotest::WriteFile(Wav(), std::vector<char>(100, 'x'));
  dialog->PlayButton()->click();
  EXPECT_TRUE(dialog->RecordButton()->isEnabled());
  EXPECT_TRUE(dialog->PlayButton()->isEnabled());
}

TEST_F(IncomingWelcomeTest, UnknownDevicesMakeRecordAndPlayDoNothing) {
  audiotest::WriteFile(Wav(), audiotest::MakeWave({}, audiotest::Pattern(2048)));
  settings_.playDevice = QStringLiteral("No Such Device");
  settings_.recordDevice = QStringLiteral("No Such Device");
  auto dialog = Dialog();
  EXPECT_EQ(dialog->Greeting().RecordDevice(), audio::GreetingRecorder::kNoDevice);
  EXPECT_EQ(dialog->Greeting().PlayDevice(), audio::GreetingRecorder::kNoDevice);
  EXPECT_FALSE(dialog->Greeting().HasInput());
  dialog->RecordButton()->click();
  EXPECT_EQ(dialog->RecordButton()->text(), testsupport::T(msg::MSG_RECORD));
  EXPECT_TRUE(dialog->PlayButton()->isEnabled());
  EXPECT_FALSE(Exists(Tmp()));
  dialog->PlayButton()->click();
  EXPECT_TRUE(dialog->RecordButton()->isEnabled());
  EXPECT_TRUE(dialog->PlayButton()->isEnabled());
  EXPECT_TRUE(audiotest::ReadDeviceOutput(dir_.File("out.raw")).empty());
}

TEST_F(IncomingWelcomeTest, EmptyDeviceNamesMeanTheSystemDefaultDevices) {
  settings_.playDevice.clear();
  settings_.recordDevice.clear();
  auto dialog = Dialog();
  EXPECT_EQ(dialog->Greeting().PlayDevice(), -1);
  EXPECT_EQ(dialog->Greeting().RecordDevice(), -1);
  EXPECT_TRUE(dialog->Greeting().HasInput());
}

TEST_F(IncomingWelcomeTest, TempFileThatCannotBeCreatedLeavesTheButtonsIdle) {
  ASSERT_EQ(mkdir(Tmp().c_str(), 0700), 0);  // a directory stands in the way
  auto dialog = Dialog();
  dialog->RecordButton()->click();
  EXPECT_EQ(dialog->RecordButton()->text(), testsupport::T(msg::MSG_RECORD));
  EXPECT_TRUE(dialog->PlayButton()->isEnabled());
  EXPECT_FALSE(dialog->Greeting().IsRecording());
  EXPECT_FALSE(dialog->Greeting().HasNewRecording());
}

TEST_F(IncomingWelcomeTest, ClosingWhilePlayingWaitsBriefly) {
  audiotest::WriteFile(Wav(), audiotest::MakeWave({}, audiotest::Pattern(64 * 1024)));  // 4 s
  auto dialog = Dialog();
  dialog->PlayButton()->click();
  EXPECT_TRUE(dialog->Greeting().IsPlaying());
  const auto start = std::chrono::steady_clock::now();
  dialog.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
