// The program as a real process on 127.0.0.1: registration with fail-over, calls from and to
// h323ep through localservice, the answering machine's recording, the records in the store,
// refused, blocked and forwarded callers. The program runs offscreen on ALSA's file devices;
// its trace file shows what it did.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Process.h"
#include "RasTestSupport.h"
#include "TestTone.h"
#include "platform/instance/HandOver.h"
#include "store/CallRecord.h"
#include "store/ContactRecord.h"
#include "store/Store.h"
#include "tests/app/ProgramFixture.h"
#include "tests/phone/PhoneProgram.h"

namespace {

using testing_h323::LocalService;
using testing_h323::Process;
using testing_support::kStorePassword;
using testing_support::ProgramFixture;

constexpr const char* kInstance = "2579f008-2ead-4fab-ac17-f94d10ecb3cb";

/// The samples of a 16-bit mono WAVE file (after its 44-byte header).
std::vector<int16_t> ReadWaveSamples(const QString& path) {
  return localservice_test::ReadWaveSamples(path.toStdString());
}

class PhoneProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signalPort_ = testing_h323::FreePort(SOCK_STREAM);
    ASSERT_GT(signalPort_, 0);
    testing_support::WriteRawTone((fx_.WorkDir() + "/mic.raw").toStdString(), 30);
    localservice_test::WriteToneWave((fx_.WorkDir() + "/tone.wav").toStdString(), 10);
  }
  void TearDown() override {
    testing_support::KillProgram(program_.get());
    if (HasFailure()) std::cerr << "program trace:\n" << fx_.Trace().toStdString() << std::endl;
  }

  /// The subscriber 777100001 with password secret1, no dialogs at start, the file devices,
  /// quick dialling; MORE adds settings.
  void PrepareStore(const std::function<void(store::Store&)>& more = {}) {
    testing_support::PrepareSubscriberStore(fx_, signalPort_, more);
  }

  /// Starts the program with the gatekeeper list GATEKEEPERS.
  void StartProgram(const QStringList& gatekeepers, const QStringList& args = {}) {
    QProcessEnvironment env = testing_support::FileDeviceEnvironment(fx_, gatekeepers);
    env.insert("QUORVEL_LISTEN_LOOPBACK", "1");
    program_ = fx_.StartWith(env, args);
    ASSERT_TRUE(program_);
  }

  /// Starts localservice and the program registered with it.
  void StartRegistered(const std::function<void(store::Store&)>& more = {}) {
    ASSERT_TRUE(gk_.Start({"--signal-port", "0"}));
    PrepareStore(more);
    StartProgram({QString::fromStdString(gk_.Address())});
    ASSERT_TRUE(fx_.WaitForTrace(QByteArray("GK\tregistered with ") + gk_.Address().c_str(), 20000));
  }

  /// Starts h323ep registered as USER with ARGS.
  void StartEp(Process& ep, const std::string& user, std::vector<std::string> args) {
    std::vector<std::string> all = {"--gatekeeper", gk_.Address(), "--user", user, "--listen", "0"};
    all.insert(all.end(), args.begin(), args.end());
    ASSERT_TRUE(ep.Start(testing_h323::BinPath("h323ep"), all));
    if (std::find(args.begin(), args.end(), "--call") == args.end()) {
      ASSERT_TRUE(ep.WaitFor("registered ", 5000));
    }
  }

  /// Hands NUMBER (code 1) or the exit (code 2) to the running program, as a second start does.
  void HandOver(quint32 code, const QByteArray& bytes = {}) {
    setenv("XDG_RUNTIME_DIR", fx_.RuntimeDir().toLocal8Bit().constData(), 1);
    ASSERT_EQ(platform::SendHandOver(kInstance, "quorvel", code, bytes), platform::HandOverResult::Delivered);
  }

  std::vector<store::CallRecord> Calls() { return testing_support::StoredCalls(fx_); }
  bool WaitForCalls(size_t n, int ms = 10000) {
    return ProgramFixture::WaitFor([&] { return Calls().size() >= n; }, ms);
  }
  std::string StoredText(const char* key) {
    store::Store s(fx_.StorePath().toStdString(), kStorePassword);
    std::string v;
    s.GetText(key, v);
    return v;
  }

  ProgramFixture fx_;
  LocalService gk_;
  int signalPort_ = 0;
  std::unique_ptr<QProcess> program_;
};

// Registration from the stored subscriber, the balance the gatekeeper reports, and a
// registration lost when the gatekeeper stops answering: reported, and the status Offline.
TEST_F(PhoneProcessTest, RegistersFromPreparedStore) {
  ASSERT_TRUE(gk_.Start({"--signal-port", "0", "--ttl", "2", "--credit", "777100001:12.50643:credit:600"}));
  PrepareStore();
  StartProgram({QString::fromStdString(gk_.Address())});
  ASSERT_TRUE(fx_.WaitForTrace(QByteArray("GK\tregistered with ") + gk_.Address().c_str(), 20000));
  EXPECT_TRUE(fx_.WaitForTrace("STATUS\tOnline"));
  EXPECT_TRUE(fx_.WaitForTrace("H323\tlistening on ip$127.0.0.1:" + QByteArray::number(signalPort_)));
  EXPECT_TRUE(fx_.Trace().contains("MAIN\tstatus 1"));
  EXPECT_TRUE(fx_.WaitForTrace("MAIN\tbalance 12.5, currency 643, limit 600"));

  // The gatekeeper falls silent: the keep-alive fails, the heartbeat reports it, Offline.
  ASSERT_TRUE(gk_.Control("silent on"));
  EXPECT_TRUE(fx_.WaitForTrace("GK\tregistration lost (reason ", 15000));
  EXPECT_TRUE(fx_.WaitForTrace("MAIN\tstatus 0"));
  EXPECT_TRUE(fx_.WaitForTrace("GK\tregistration failure: reason "));
}

TEST_F(PhoneProcessTest, FailsOverToTheSecondGatekeeperAndStoresIt) {
  ASSERT_TRUE(gk_.Start({"--signal-port", "0"}));
  PrepareStore();
  const QString dead = "127.0.0.1:" + QString::number(testing_h323::FreePort(SOCK_DGRAM));
  const QString alive = QString::fromStdString(gk_.Address());
  StartProgram({dead, alive});
  ASSERT_TRUE(fx_.WaitForTrace(QByteArray("GK\tregistered with ") + alive.toUtf8(), 30000));
  ASSERT_TRUE(fx_.WaitForTrace("GK\tgatekeeper " + alive.toUtf8() + " now in use"));
  EXPECT_TRUE(fx_.Trace().contains("GK\tregistration with " + dead.toUtf8() + " failed"));
  EXPECT_TRUE(fx_.WaitForTrace("STATUS\tOnline"));  // the text of MSG_USING_GK
  EXPECT_EQ(StoredText("Gatekeeper"), alive.toStdString());
  // The next start begins with the stored gatekeeper and does not try the dead one again.
  HandOver(2);
  ASSERT_TRUE(program_->waitForFinished(15000));
  EXPECT_EQ(program_->exitCode(), 0) << program_->readAll().toStdString();
  QFile::remove(fx_.TracePath());
  StartProgram({dead, alive});
  ASSERT_TRUE(fx_.WaitForTrace(QByteArray("GK\tregistered with ") + alive.toUtf8(), 20000));
  EXPECT_FALSE(fx_.Trace().contains("registering with " + dead.toUtf8()));
}

// The gatekeeper announces an alternate and dies: the program's unanswered keep-alive moves
// the registration to the alternate without a loss, and calls go on through it.
TEST_F(PhoneProcessTest, MovesToTheAnnouncedAlternateWhenItsGatekeeperDies) {
  ASSERT_TRUE(gk_.Start({"--signal-port", "0", "--gk-id", "GK2"}));
  auto first = std::make_unique<LocalService>();
  ASSERT_TRUE(first->Start({"--signal-port", "0", "--gk-id", "GK1", "--ttl", "2", "--alternate", gk_.Address()}));
  const QByteArray firstAddress = QByteArray::fromStdString(first->Address());
  PrepareStore();
  StartProgram({QString::fromUtf8(firstAddress)});
  ASSERT_TRUE(fx_.WaitForTrace("GK\tregistered with " + firstAddress, 20000));
  ASSERT_TRUE(first->WaitFor("keepalive ", 10000));
  ASSERT_TRUE(first->Control("quit"));
  first.reset();  // the first gatekeeper is gone

  // The keep-alive goes unanswered (three tries), then the alternate takes the registration.
  ASSERT_TRUE(fx_.WaitForTrace("GK\tSwitch to altGK GK2 with id ", 30000));
  ASSERT_TRUE(gk_.WaitFor("registered ", 5000));
  EXPECT_TRUE(fx_.Trace().contains("GK\tTry alt GK"));

  // A call through the alternate: the callee registered there hears the microphone.
  const QString heard = fx_.WorkDir() + "/heard.wav";
  Process callee;
  StartEp(callee, "777100002", {"--answer", "now", "--record", heard.toStdString(), "--hangup-after", "3"});
  HandOver(1, "777100002");
  ASSERT_TRUE(callee.WaitFor("incoming ", 10000));
  EXPECT_TRUE(fx_.WaitForTrace("CALL\tstate Calling -> Talking", 10000));
  EXPECT_TRUE(callee.WaitFor("cleared 0", 10000));
  EXPECT_GT(localservice_test::MedianWindowAlignment(ReadWaveSamples(heard)), 0.8);
  // Nothing noticed a lost registration: the switch happened inside the request.
  const QByteArray trace = fx_.Trace();
  EXPECT_FALSE(trace.contains("GK\tregistration lost")) << "the switch must not lose the registration";
  EXPECT_EQ(trace.indexOf("MAIN\tstatus 0", trace.indexOf("MAIN\tstatus 1")), -1) << "Offline after the registration";
}

TEST_F(PhoneProcessTest, NoGatekeeperLeavesTheProgramOffline) {
  PrepareStore();
  const QString dead = "127.0.0.1:" + QString::number(testing_h323::FreePort(SOCK_DGRAM));
  StartProgram({dead});
  ASSERT_TRUE(fx_.WaitForTrace("GK\tno gatekeeper of the list accepted the registration", 20000));
  // While the silent gatekeeper was tried the status said so, then gave the failure.
  const QByteArray trace = fx_.Trace();
  EXPECT_TRUE(trace.contains("STATUS\tRegistering with the gatekeeper..."));
  EXPECT_LT(trace.indexOf("STATUS\tRegistering with the gatekeeper..."), trace.indexOf("STATUS\tNo gatekeeper answers."));
  EXPECT_TRUE(fx_.Trace().contains("MAIN\tstatus 0"));
  EXPECT_TRUE(fx_.Trace().contains("STATUS\tNo gatekeeper answers."));
  EXPECT_TRUE(program_->state() == QProcess::Running);
}

// An h323ep caller under Online with the answering machine after one ring: it hears ring-back,
// the machine answers, the caller's tone is recorded into Messages, and a second caller while
// the first talks is refused. After the hang-up the store holds the call with its file.
// Stored user name and password that fail the general dialog's length test: the dialog asks
// for them, and while it is open nothing registers — neither the watchdog (made quick here)
// nor a change of the status to Online — although the gatekeeper would take anybody.
struct UnusableCredentials {
  const char* name;
  const char* username;
  const char* password;
};

class UnusableCredentialsTest : public PhoneProcessTest,
                                public ::testing::WithParamInterface<UnusableCredentials> {};

TEST_P(UnusableCredentialsTest, NoRegistrationAttemptOfAnyKind) {
  const UnusableCredentials& c = GetParam();
  ASSERT_TRUE(gk_.Start({"--signal-port", "0"}));  // no accounts: every alias may register
  PrepareStore([&](store::Store& s) {
    s.PutText("Username", c.username);
    s.PutText("Password", c.password);
  });
  qputenv("QUORVEL_TEST_WATCHDOG_MS", "100");
  qputenv("QUORVEL_TEST_COMMANDS", "224");  // the status Online from the tray menu
  StartProgram({QString::fromStdString(gk_.Address())});
  qunsetenv("QUORVEL_TEST_WATCHDOG_MS");
  qunsetenv("QUORVEL_TEST_COMMANDS");
  ASSERT_TRUE(fx_.WaitForTrace("MAIN\tno usable user name and password: asking for them", 20000));
  ASSERT_TRUE(fx_.WaitForTrace("GK\tno usable user name and password: staying unregistered", 10000));
  // The watchdog has passed by several times.
  ASSERT_TRUE(ProgramFixture::WaitFor(
      [&] { return fx_.Trace().count("GK\twatchdog: no usable user name and password") >= 5; }, 15000));
  gk_.CountFor("gcf", 500);
  for (const std::string& line : gk_.Lines())
    EXPECT_TRUE(line.rfind("gcf", 0) != 0 && line.rfind("registered", 0) != 0 && line.rfind("rejected", 0) != 0)
        << line;
  const QByteArray trace = fx_.Trace();
  EXPECT_FALSE(trace.contains("GK\tregistering with"));
  EXPECT_FALSE(trace.contains("RAS\t"));
  ::kill(static_cast<pid_t>(program_->processId()), SIGTERM);
  ASSERT_TRUE(program_->waitForFinished(10000));
  EXPECT_EQ(program_->exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stored, UnusableCredentialsTest,
                         ::testing::Values(UnusableCredentials{"Nothing", "", ""},
                                           UnusableCredentials{"PinPrefixOnly", "777", ""},
                                           UnusableCredentials{"ShortPin", "77712", "secret"},
                                           UnusableCredentials{"ShortPassword", "777100001", "abc"}),
                         [](const ::testing::TestParamInfo<UnusableCredentials>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(PhoneProcessTest, AnsweringMachineRecordsTheCallersMessage) {
  localservice_test::WriteToneWave((fx_.OwnDir() + "/WelcomeMessage.wav").toStdString(), 1);
  StartRegistered([](store::Store& s) {
    s.PutInt("IncomingMode", 1);
    s.PutInt("IncomingRings", 1);
  });
  const std::string tone = (fx_.WorkDir() + "/tone.wav").toStdString();
  Process caller, second;
  StartEp(caller, "777100002", {"--call", "777100001", "--play", tone, "--hangup-after", "4"});
  ASSERT_TRUE(caller.WaitFor("alerting", 10000));
  ASSERT_TRUE(fx_.WaitForTrace("STATUS\tIncoming call from 777100002"));
  ASSERT_TRUE(fx_.WaitForTrace("CALL\tstate Idle -> Ringing"));
  ASSERT_TRUE(caller.WaitFor("established ", 20000));  // after one ring-back cycle
  ASSERT_TRUE(fx_.WaitForTrace("CALL\tstate Ringing -> Talking"));
  EXPECT_TRUE(fx_.Trace().contains("CALL\tanswering machine takes the call after 1 rings"));

  StartEp(second, "777100003", {"--call", "777100001"});
  EXPECT_TRUE(second.WaitFor("cleared ", 10000));
  EXPECT_TRUE(fx_.WaitForTrace("STATUS\tCall refused from 777100003"));

  EXPECT_TRUE(caller.WaitFor("cleared 0", 15000));
  // The welcome message played, then the caller's message was taken.
  EXPECT_TRUE(fx_.Trace().contains("MEDIA\tmedia mode 4 -> 5"));
  EXPECT_TRUE(fx_.WaitForTrace("MEDIA\tmedia mode 6 -> 0"));
  ASSERT_TRUE(WaitForCalls(1));
  const auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);  // the refused second call leaves no record
  const store::CallRecord& r = calls[0];
  EXPECT_EQ(r.Flags(), store::CallRecord::kIncoming);
  EXPECT_GE(r.Duration(), 3);
  EXPECT_LE(r.Duration(), 6);
  EXPECT_EQ(r.EndReason(), 3);  // the caller hung up
  EXPECT_EQ(r.RemoteParty(), "777100002");
  ASSERT_FALSE(r.MessageFile().empty());
  EXPECT_NE(r.MessageFile().find("777100002"), std::string::npos);
  const auto samples = ReadWaveSamples(fx_.OwnDir() + "/Messages/" + QString::fromStdString(r.MessageFile()));
  EXPECT_GT(samples.size(), 8000u * 2);
  EXPECT_GT(localservice_test::MeanPower(samples), 1000.0 * 1000.0);  // the caller's tone
  EXPECT_TRUE(fx_.WaitForTrace("STATUS\tThe other party hung up."));
}

// The program dials h323ep through a hand-over: h323ep hears the microphone; the call hung up
// by h323ep and the call ended by the program's exit are both recorded.
TEST_F(PhoneProcessTest, HandedOverNumberIsDialledAndRecorded) {
  StartRegistered();
  const QString heard = fx_.WorkDir() + "/heard.wav";
  Process callee;
  StartEp(callee, "777100002", {"--answer", "now", "--record", heard.toStdString(), "--hangup-after", "3"});
  HandOver(1, "callto:777100002");
  ASSERT_TRUE(callee.WaitFor("incoming ", 10000));
  ASSERT_TRUE(fx_.WaitForTrace("CALL\tstate Calling -> Talking", 10000));
  EXPECT_TRUE(callee.WaitFor("cleared 0", 10000));
  ASSERT_TRUE(WaitForCalls(1));
  store::CallRecord first = Calls()[0];
  EXPECT_EQ(first.Flags(), 0);
  EXPECT_EQ(first.EndReason(), 3);
  EXPECT_GE(first.Duration(), 2);
  EXPECT_EQ(first.RemoteParty(), "777100002");
  EXPECT_GT(localservice_test::MeanPower(ReadWaveSamples(heard)), 1000.0 * 1000.0);  // the microphone

  // A second call, ended by the program closing.
  HandOver(1, "777100002");
  ASSERT_TRUE(ProgramFixture::WaitFor(
      [&] { return fx_.Trace().count("CALL\tstate Calling -> Talking") >= 2; }, 10000));
  HandOver(2);
  ASSERT_TRUE(program_->waitForFinished(15000));
  EXPECT_EQ(program_->exitCode(), 0) << program_->readAll().toStdString();
  const auto calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].Flags(), 0);
  EXPECT_EQ(calls[1].EndReason(), 0);  // ended by the local user
}

// During a call the status display's tooltip tells the call's quality: unknown at first, a MOS
// figure once both sides' RTCP reports have come, refreshed while the call lasts; the tooltip
// goes with the call.
// Every codec the program speaks gets its figure: GSM, iLBC (the program's first choice) and
// G.722 (wideband, rated on the wideband scale).
struct QualityCodec {
  const char* name;
  const char* pattern;  // what h323ep offers
  bool wideband;        // the program offers G.722 too
};

class CallQualityTooltipTest : public PhoneProcessTest, public ::testing::WithParamInterface<QualityCodec> {};

TEST_P(CallQualityTooltipTest, StatusTooltipShowsTheCallQualityWhileTheCallLasts) {
  const QualityCodec& c = GetParam();
  StartRegistered([&](store::Store& s) {
    if (c.wideband) s.PutInt("Wideband", 1);
  });
  Process callee;
  StartEp(callee, "777100002", {"--answer", "now", "--codecs", c.pattern, "--hangup-after", "14"});
  HandOver(1, "777100002");
  ASSERT_TRUE(fx_.WaitForTrace("CALL\tstate Calling -> Talking", 10000));
  EXPECT_TRUE(fx_.WaitForTrace("STATUS\ttooltip \"Call quality: unknown\"", 5000));
  // Reports go every 5 s each way: the round trip is known after the second exchange at most.
  static const QRegularExpression figure(
      QStringLiteral("STATUS\ttooltip \"Call quality: MOS (\\d\\.\\d) \\(loss (\\d+\\.\\d)%, jitter (\\d+) ms, "
                     "round trip (\\d+) ms\\)\""));
  ASSERT_TRUE(ProgramFixture::WaitFor([&] { return figure.match(QString::fromUtf8(fx_.Trace())).hasMatch(); }, 20000))
      << "no MOS for " << c.name;
  EXPECT_TRUE(callee.WaitFor("cleared 0", 20000));
  ASSERT_TRUE(fx_.WaitForTrace("STATUS\ttooltip \"\"", 5000));

  const QString trace = QString::fromUtf8(fx_.Trace());
  EXPECT_TRUE(trace.contains(QStringLiteral("MEDIA\tsending ") + QString::fromLatin1(c.pattern).chopped(1)))
      << "the call did not use " << c.name;
  int figures = 0;
  for (auto it = figure.globalMatch(trace); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    ++figures;
    // A clean loopback call: no loss, a short round trip, a MOS the codec reaches without loss.
    EXPECT_GE(m.captured(1).toDouble(), 3.0) << m.captured(0).toStdString();
    EXPECT_LE(m.captured(2).toDouble(), 1.0) << m.captured(0).toStdString();
    EXPECT_LT(m.captured(4).toInt(), 500) << m.captured(0).toStdString();
  }
  EXPECT_GE(figures, 1);
  // Before the reports come, what is measured is shown, never "unknown" for the whole call.
  EXPECT_TRUE(trace.contains(QStringLiteral("STATUS\ttooltip \"Call quality: MOS - (loss ")));
  // The figure is shown while the call lasts and cleared once, after the last one.
  const qsizetype cleared = trace.lastIndexOf(QStringLiteral("STATUS\ttooltip \"\""));
  EXPECT_GT(cleared, trace.lastIndexOf(QStringLiteral("STATUS\ttooltip \"Call quality: MOS ")));
  EXPECT_EQ(trace.indexOf(QStringLiteral("STATUS\ttooltip \"Call quality"), cleared), -1);
}

INSTANTIATE_TEST_SUITE_P(Codecs, CallQualityTooltipTest,
                         ::testing::Values(QualityCodec{"GSM", "GSM-06.10*", false},
                                           QualityCodec{"iLBC", "iLBC-15k2*", false},
                                           QualityCodec{"G722", "G.722*", true}),
                         [](const ::testing::TestParamInfo<QualityCodec>& info) { return std::string(info.param.name); });

// The gatekeeper falls silent while the program is registered (its keep-alive is minutes
// away). A call then says that the gatekeeper cannot be reached, and the unanswered admission
// starts the registration's recovery at once: the loss is reported, the status is Offline,
// and an Offline program never says "Ready"; a call placed while Offline says so.
TEST_F(PhoneProcessTest, GatekeeperGoneIsNoticedByTheNextCall) {
  qputenv("QUORVEL_TEST_WATCHDOG_MS", "600000");  // no registration attempt of the watchdog's meanwhile
  StartRegistered();
  qunsetenv("QUORVEL_TEST_WATCHDOG_MS");
  ASSERT_TRUE(gk_.Control("silent on"));
  HandOver(1, "777100002");
  ASSERT_TRUE(fx_.WaitForTrace("STATUS\tThe gatekeeper cannot be reached.", 30000));
  EXPECT_FALSE(fx_.Trace().contains("STATUS\tEnded by the gatekeeper."));
  ASSERT_TRUE(fx_.WaitForTrace("RAS\tNo answer from ", 5000));
  EXPECT_TRUE(fx_.WaitForTrace("GK\tregistration lost (reason 7)", 5000)) << "the loss waited for the keep-alive";
  ASSERT_TRUE(fx_.WaitForTrace("MAIN\tstatus 0", 15000));
  ASSERT_TRUE(WaitForCalls(1));
  EXPECT_EQ(Calls()[0].EndReason(), 25);

  // Offline: the idle text says so, never "Ready".
  ASSERT_TRUE(fx_.WaitForTrace("STATUS\tOffline: choose Online to make and take calls.", 15000));
  const qsizetype offlineAt = fx_.Trace().lastIndexOf("MAIN\tstatus 0");
  QThread::msleep(6000);  // past a status message's 5 s
  EXPECT_EQ(fx_.Trace().indexOf("STATUS\tReady", offlineAt), -1);

  // A call while Offline.
  const qsizetype before = fx_.Trace().size();
  HandOver(1, "777100003");
  ASSERT_TRUE(fx_.WaitForTrace("CALL\tthe call to 777100003 could not be placed", 10000));
  const QByteArray after = fx_.Trace().mid(before);
  EXPECT_TRUE(after.contains("STATUS\tOffline: choose Online to make and take calls.")) << after.toStdString();
  EXPECT_FALSE(after.contains("STATUS\tCannot call this number.")) << after.toStdString();
}

// A machine without any sound device: the user is told once where the status shows, the idle
// text keeps saying it instead of "Ready", and a call that starts without sound says so too.
TEST_F(PhoneProcessTest, NoSoundDeviceIsToldAndEveryCallWithoutSoundSaysSo) {
  ASSERT_TRUE(gk_.Start({"--signal-port", "0"}));
  PrepareStore();
  QProcessEnvironment env = testing_support::FileDeviceEnvironment(fx_, {QString::fromStdString(gk_.Address())});
  env.insert("ALSA_CONFIG_PATH", QString::fromLocal8Bit(std::getenv("QUORVEL_SOURCE_DIR")) + "/tests/audio/alsa-none.conf");
  env.insert("QUORVEL_LISTEN_LOOPBACK", "1");
  program_ = fx_.StartWith(env);
  ASSERT_TRUE(program_);
  ASSERT_TRUE(fx_.WaitForTrace(QByteArray("GK\tregistered with ") + gk_.Address().c_str(), 20000));
  ASSERT_TRUE(fx_.WaitForTrace("STATUS\tNo sound device opens: calls have no sound.", 10000));
  EXPECT_EQ(fx_.Trace().count("CALL\tno sound device opens: the user is told"), 1);
  // After the registration's texts, the idle text is the warning, not "Ready".
  ASSERT_TRUE(ProgramFixture::WaitFor([&] {
    const QByteArray t = fx_.Trace();
    return t.lastIndexOf("STATUS\tNo sound device opens") > t.lastIndexOf("STATUS\tOnline");
  }, 15000));
  EXPECT_FALSE(fx_.Trace().contains("STATUS\tReady"));

  Process callee;
  StartEp(callee, "777100002", {"--answer", "now", "--hangup-after", "3"});
  HandOver(1, "777100002");
  ASSERT_TRUE(fx_.WaitForTrace("CALL\tstate Calling -> Talking", 10000));
  EXPECT_TRUE(fx_.WaitForTrace("STATUS\t+ (no sound device)", 10000));
  EXPECT_TRUE(fx_.Trace().contains("CALL\tcall ") && fx_.Trace().contains("has no sound device: the user is told"));
  EXPECT_TRUE(callee.WaitFor("cleared 0", 15000));
}

TEST_F(PhoneProcessTest, BlockedCallerIsRefusedSilently) {
  StartRegistered([](store::Store& s) {
    store::ContactRecord contact;
    contact.SetName("Pest");
    contact.SetH323Id("777100004");
    contact.SetGroup("Blocked");
    s.AppendRecord(contact);
  });
  Process caller;
  StartEp(caller, "777100004", {"--call", "777100001"});
  EXPECT_TRUE(caller.WaitFor("cleared ", 10000));
  ASSERT_TRUE(fx_.WaitForTrace("CALL\tcall ", 5000));
  EXPECT_TRUE(fx_.WaitForTrace("from a blocked caller refused"));
  QThread::msleep(300);
  EXPECT_FALSE(fx_.Trace().contains("STATUS\tIncoming call"));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(PhoneProcessTest, RingingCallIsForwardedToTransferNumber) {
  StartRegistered([](store::Store& s) {
    s.PutInt("IncomingMode", 2);
    s.PutInt("IncomingRings", 1);
    s.PutText("TransferNumber", "777100005");
  });
  Process target, caller;
  StartEp(target, "777100005", {"--answer", "now", "--hangup-after", "1"});
  StartEp(caller, "777100002", {"--call", "777100001"});
  ASSERT_TRUE(caller.WaitFor("alerting", 10000));
  // The forwarding follows the first full ring-back cycle (5 s).
  EXPECT_TRUE(fx_.WaitForTrace("forwarded to 777100005", 20000));
  EXPECT_TRUE(target.WaitFor("incoming 777100002", 10000));
  EXPECT_TRUE(fx_.WaitForTrace("end reason 13", 10000));
  QThread::msleep(300);
  EXPECT_TRUE(Calls().empty());  // a forwarded call is not kept
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
