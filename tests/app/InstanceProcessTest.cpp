// Two real processes: the running copy and a second start that hands over its argument.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <csignal>

#include "platform/instance/HandOver.h"
#include "store/Store.h"
#include "tests/app/ProgramFixture.h"
#include "tests/app/SubscriberStore.h"

namespace {

using testing_support::ProgramFixture;

constexpr const char* kInstance = "2579f008-2ead-4fab-ac17-f94d10ecb3cb";

// A store in which the subscriber is known and the callto check is off, so that no dialog
// waits for a user at start.
void PrepareStore(const ProgramFixture& fx, int dialTimeout = 5, bool translate = false) {
  ASSERT_TRUE(testing_support::WriteSubscriberStore(fx, [&](store::Store& s) {
    s.PutInt("DialTimeout", dialTimeout);
    s.PutInt("TranslateNumber", translate ? 1 : 0);
    s.PutText("Recent0", "74951234567");
  }));
}

class InstanceProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { PrepareStore(fx_); }
  void TearDown() override { testing_support::KillProgram(first_.get()); }
  void StartFirst() {
    first_ = fx_.Start();
    ASSERT_TRUE(fx_.WaitForTrace("MAIN\tfirst heartbeat"))
        << "trace:\n" << fx_.Trace().toStdString() << "\noutput:\n" << first_->readAll().toStdString();
  }
  int StoredInt(const char* key, int fallback = -12345) {
    store::Store s(fx_.StorePath().toStdString(), testing_support::kStorePassword);
    int v = fallback;
    s.GetInt(key, v);
    return v;
  }

  ProgramFixture fx_;
  std::unique_ptr<QProcess> first_;
};

TEST_F(InstanceProcessTest, SecondStartHandsOverCalltoNumberAndExits) {
  StartFirst();
  auto second = fx_.Start({"callto://12345/"});
  ASSERT_TRUE(second->waitForFinished(5000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  ASSERT_TRUE(fx_.WaitForTrace("HANDOVER\tnumber \"12345\" handed over"));
  EXPECT_TRUE(fx_.WaitForTrace("CALL\tstate Idle -> EnteringNumber"));
  EXPECT_TRUE(fx_.WaitForTrace("CALL\tDialTimer started for 5 s"));
  EXPECT_TRUE(first_->state() == QProcess::Running);
}

TEST_F(InstanceProcessTest, SecondStartWithoutArgumentBringsWindowWithEmptyNumber) {
  StartFirst();
  auto second = fx_.Start();
  ASSERT_TRUE(second->waitForFinished(5000));
  EXPECT_EQ(second->exitCode(), 0);
  ASSERT_TRUE(fx_.WaitForTrace("HANDOVER\tnumber \"\" handed over"));
  EXPECT_FALSE(fx_.Trace().contains("EnteringNumber"));
}

TEST_F(InstanceProcessTest, ExitCodeEndsRunningCopyInOrder) {
  StartFirst();
  setenv("XDG_RUNTIME_DIR", fx_.RuntimeDir().toLocal8Bit().constData(), 1);
  // Exit code 2 stores the window position and the recent numbers, as the Exit command does.
  EXPECT_EQ(platform::SendHandOver(kInstance, "quorvel", 2, {}), platform::HandOverResult::Delivered)
      << "XDG_RUNTIME_DIR must match the program's";
  ASSERT_TRUE(first_->waitForFinished(10000));
  EXPECT_EQ(first_->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first_->exitCode(), 0);
  EXPECT_NE(StoredInt("WindowPosX"), -12345);
  EXPECT_NE(StoredInt("WindowPosY"), -12345);
  EXPECT_EQ(StoredInt("RecentSize"), 10);
}

TEST_F(InstanceProcessTest, TerminationSignalShutsDownLikeExit) {
  StartFirst();
  ::kill(static_cast<pid_t>(first_->processId()), SIGTERM);
  ASSERT_TRUE(first_->waitForFinished(10000));
  EXPECT_EQ(first_->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first_->exitCode(), 0);
  EXPECT_EQ(StoredInt("RecentSize"), 10);
  EXPECT_TRUE(fx_.Trace().contains("MAIN\tmain window closing"));
}

// Links as browsers and mail programs hand them over: percent-encoded, in any case, with the
// tel: and h323: schemes. The running copy gets the number with whole characters, and the
// dialling rules then make the number that is called (no gatekeeper here: the call fails after
// "calling").
struct HandedOverLink {
  const char* name;
  const char* link;
  const char* handedOver;
  const char* called;
};

class LinkHandOverTest : public InstanceProcessTest, public ::testing::WithParamInterface<HandedOverLink> {};

TEST_P(LinkHandOverTest, RunningCopyDialsTheLinksNumber) {
  const HandedOverLink& c = GetParam();
  PrepareStore(fx_, 1, true);  // the dialling rules on, with their defaults
  StartFirst();
  auto second = fx_.Start({QString::fromUtf8(c.link)});
  ASSERT_TRUE(second->waitForFinished(5000));
  EXPECT_EQ(second->exitCode(), 0);
  ASSERT_TRUE(fx_.WaitForTrace(QByteArray("HANDOVER\tnumber \"") + c.handedOver + "\" handed over"))
      << fx_.Trace().toStdString();
  EXPECT_TRUE(fx_.WaitForTrace(QByteArray("CALL\tcalling ") + c.called + "\n")) << fx_.Trace().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkHandOverTest,
    ::testing::Values(HandedOverLink{"PercentPlus", "callto:%2B777000000", "+777000000", "777000000"},
                      HandedOverLink{"PercentBlanks", "callto:777%20000%20000", "777 000 000", "777000000"},
                      HandedOverLink{"SchemeInCapitals", "CALLTO://5551234/", "5551234", "74955551234"},
                      HandedOverLink{"WholeCharacters", "callto:%D0%96%2B44", "\xD0\x96+44", "749544"},
                      HandedOverLink{"Tel", "tel:+44-20-7946-0000;ext=12", "+442079460000", "442079460000"},
                      HandedOverLink{"H323WithHost", "h323:777000000@198.51.100.7", "777000000", "777000000"},
                      HandedOverLink{"H323", "H323:88125551234", "88125551234", "78125551234"}),
    [](const ::testing::TestParamInfo<HandedOverLink>& info) { return std::string(info.param.name); });

// A file named Updater in the directory the user starts the program in is the user's: it stays,
// and nothing of the program lands there. A leftover updater in the program's own directory
// goes at start, and a second start that only hands a link over removes nothing.
TEST_F(InstanceProcessTest, LeftoverUpdaterGoesOnlyFromTheProgramsOwnDirectory) {
  auto write = [](const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  write(fx_.WorkDir() + "/Updater", "notes\n");
  write(fx_.OwnDir() + "/Updater", "leftover\n");
  StartFirst();
  EXPECT_FALSE(QFileInfo::exists(fx_.OwnDir() + "/Updater"));
  EXPECT_TRUE(fx_.Trace().contains("leftover " + fx_.OwnDir().toUtf8() + "/Updater removed"));
  QFile notes(fx_.WorkDir() + "/Updater");
  ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
  EXPECT_EQ(notes.readAll(), "notes\n");
  EXPECT_EQ(QDir(fx_.WorkDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"Updater"})
      << "the trace and the recordings go to the program's own directory";

  // The hand-over: an updater the running copy may be about to start stays where it is.
  write(fx_.OwnDir() + "/Updater", "updater\n");
  auto second = fx_.Start({"callto:12345"});
  ASSERT_TRUE(second->waitForFinished(5000));
  ASSERT_TRUE(fx_.WaitForTrace("HANDOVER\tnumber \"12345\" handed over"));
  EXPECT_TRUE(QFileInfo::exists(fx_.OwnDir() + "/Updater"));
  EXPECT_TRUE(QFileInfo::exists(fx_.WorkDir() + "/Updater"));
}

// SIGTERM with a dialog of the program open: the dialog closes as cancelled without asking
// anything (the general dialog's warning about a missing user name stays away), and the
// program ends in order within 5 seconds.
struct OpenDialog {
  const char* name;
  const char* commands;  // QUORVEL_TEST_COMMANDS; empty: the first start asks for the user name
  const char* opened;    // the trace line that shows the dialog being opened
  const char* dialog;    // the class of the dialog closed at the end
};

class SigtermWithDialogTest : public InstanceProcessTest, public ::testing::WithParamInterface<OpenDialog> {};

TEST_P(SigtermWithDialogTest, EndsWithinFiveSecondsWithoutQuestions) {
  const OpenDialog& c = GetParam();
  if (!*c.commands) {
    // Nothing usable stored: the general dialog opens at the first heartbeat.
    store::Store s(fx_.StorePath().toStdString(), testing_support::kStorePassword);
    auto session = s.OpenStore();
    ASSERT_TRUE(session.IsOpen());
    s.PutText("Username", "777");
    s.PutText("Password", "");
  }
  QProcessEnvironment env = fx_.Environment();
  env.insert("QUORVEL_TEST_COMMANDS", c.commands);
  first_ = fx_.StartWith(env);
  ASSERT_TRUE(first_);
  ASSERT_TRUE(fx_.WaitForTrace(c.opened, 20000)) << fx_.Trace().toStdString();
  QElapsedTimer clock;
  clock.start();
  ::kill(static_cast<pid_t>(first_->processId()), SIGTERM);
  ASSERT_TRUE(first_->waitForFinished(10000));
  const qint64 took = clock.elapsed();
  const QByteArray trace = fx_.Trace();
  EXPECT_LT(took, 5000);
  EXPECT_EQ(first_->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first_->exitCode(), 0) << first_->readAll().toStdString();
  EXPECT_TRUE(trace.contains(QByteArray("(") + c.dialog + ") as cancelled")) << trace.toStdString();
  EXPECT_FALSE(trace.contains("(QMessageBox) as cancelled")) << trace.toStdString();
  EXPECT_TRUE(trace.contains("MAIN\tshut down"));
  if (!*c.commands) EXPECT_FALSE(trace.contains("GK\tregistering with"));  // nothing usable stored
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, SigtermWithDialogTest,
    ::testing::Values(OpenDialog{"GeneralAtFirstStart", "", "asking for them", "ui::CGeneralDlg"},
                      OpenDialog{"General", "130", "menu command 130", "ui::CGeneralDlg"},
                      OpenDialog{"Dialing", "180", "menu command 180", "ui::CDialingSettingsDlg"},
                      OpenDialog{"Incoming", "169", "menu command 169", "ui::CIncomingDlg"},
                      OpenDialog{"Advanced", "215", "menu command 215", "ui::CAdvancedDlg"},
                      OpenDialog{"About", "213", "menu command 213", "ui::SplashDlg"},
                      OpenDialog{"NewContact", "1048", "MAIN\tcommand 1048", "contacts::CNewContactDlg"},
                      // Two at once: the advanced dialog opened over the dialing dialog.
                      OpenDialog{"Stacked", "180,215", "menu command 215", "ui::CDialingSettingsDlg"}),
    [](const ::testing::TestParamInfo<OpenDialog>& info) { return std::string(info.param.name); });

TEST_F(InstanceProcessTest, NumberArgumentWaitsWhenDialTimeoutIsZero) {
  PrepareStore(fx_, 0);
  first_ = fx_.Start({"callto:5551234"});
  ASSERT_TRUE(fx_.WaitForTrace("MAIN\tfirst heartbeat"));
  ASSERT_TRUE(fx_.WaitForTrace("CALL\tstate Idle -> EnteringNumber"));
  QThread::msleep(300);
  EXPECT_TRUE(fx_.Trace().contains("number \"5551234\" from the command line"));
  EXPECT_FALSE(fx_.Trace().contains("DialTimer"));
}

// A store file that is not a store (foreign bytes) stops the start with the configuration
// message and a non-zero exit code, and the file is left exactly as it was.
TEST_F(InstanceProcessTest, CorruptStoreStopsStartAndIsNotTouched) {
  QFile::remove(fx_.StorePath());
  QByteArray junk(8192, '\0');
  for (int i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 7919 + 13) & 0xff);
  {
    QFile f(fx_.StorePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(junk);
  }
  auto p = fx_.Start();
  ASSERT_TRUE(p->waitForFinished(10000));
  EXPECT_NE(p->exitCode(), 0);
  QByteArray out = p->readAll();
  EXPECT_TRUE(out.contains("message box MSG_CONFIG_FILE_NOT_FOUND")) << out.toStdString();
  QFile f(fx_.StorePath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), junk);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
