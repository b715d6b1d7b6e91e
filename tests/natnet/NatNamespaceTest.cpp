// A subscriber behind a real NAT: three network namespaces (gatekeeper side 203.0.113.0/24, a
// router that masquerades and lets only replies in, the subscriber side 198.51.100.0/24).
// localservice outside detects the NAT by itself; h323ep inside with NAT traversal registers,
// is told "NAT=", keeps its connection and receives calls over it, with audio both ways and
// hang-up from either side; with NAT traversal off the same subscriber cannot be reached.
// Needs root (CI runs as root); without it the test fails and says why.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QFile>
#include <QProcess>

#include <csignal>
#include <iostream>

#include "NetNamespaces.h"
#include "Process.h"
#include "TestTone.h"
#include "store/Store.h"
#include "tests/app/ProgramFixture.h"
#include "tests/phone/PhoneProgram.h"

using localservice_test::BestBurstAlignment;
using localservice_test::MeanPower;
using localservice_test::ReadWaveSamples;
using localservice_test::WriteToneWave;
using natnet::NetNamespaces;
using testing_h323::BinPath;
using testing_h323::Process;
using testing_support::ProgramFixture;

namespace {

namespace fs = std::filesystem;

struct ScratchDir {
  fs::path path;
  ScratchDir() {
    path = fs::temp_directory_path() / ("natnet-test-" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchDir() { fs::remove_all(path); }
};

constexpr int kWaitMs = 15000;

/// The median of the best burst alignment over the half-second windows that carry sound: the
/// delay may change during a call (the jitter buffer adapts on a busy machine), which blurs
/// the alignment of the whole recording but not that of its parts.
double WindowedAlignment(const std::vector<int16_t>& samples) {
  constexpr size_t kWindow = 4000;
  std::vector<double> values;
  for (size_t i = 0; i + kWindow <= samples.size(); i += kWindow) {
    const std::vector<int16_t> window(samples.begin() + static_cast<long>(i),
                                      samples.begin() + static_cast<long>(i + kWindow));
    if (MeanPower(window) < 100.0 * 1000.0) continue;
    values.push_back(BestBurstAlignment(window));
  }
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

class NatNamespaces : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(net.Create(error)) << error;
    WriteToneWave(dir.path / "tone.wav", 3);
  }

  /// localservice outside at 203.0.113.2 (RAS 1719, signalling 1721, its service server on
  /// 5050), with MORE options.
  void StartGatekeeper(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--bind", NetNamespaces::kGatekeeperIp, "--ras-port", "1719",
                                     "--signal-port", "1721", "--demo", "--no-echo", "--trace",
                                     (dir.path / "gk.log").string(), "--trace-level", "5"};
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_TRUE(gk.Start(NetNamespaces::IpTool(), NetNamespaces::In(net.Outside(), BinPath("localservice"), args)));
    ASSERT_TRUE(gk.WaitFor("ready", kWaitMs)) << "localservice did not start in " << net.Outside();
  }

  /// h323ep inside the NAT as 777100002.
  bool StartSubscriber(Process& p, const std::string& nat, std::vector<std::string> more) {
    // Each subscriber listens on a port of its own (the last one's may still be in TIME_WAIT).
    const std::string port = nat == "on" ? "1720" : "1722";
    std::vector<std::string> args = {"--gatekeeper", std::string(NetNamespaces::kGatekeeperIp) + ":1719",
                                     "--user", "777100002", "--listen", port, "--nat", nat,
                                     "--trace", (dir.path / ("sub-" + nat + ".log")).string(), "--trace-level", "5"};
    args.insert(args.end(), more.begin(), more.end());
    return p.Start(NetNamespaces::IpTool(), NetNamespaces::In(net.Inside(), BinPath("h323ep"), args));
  }

  /// h323ep outside as USER calling CALLEE (its trace: caller-N.log).
  bool StartCaller(Process& p, std::vector<std::string> more, const std::string& user = "777100001",
                   const std::string& callee = "777100002") {
    const std::string trace = (dir.path / ("caller-" + std::to_string(++callers) + ".log")).string();
    std::vector<std::string> args = {"--gatekeeper", std::string(NetNamespaces::kGatekeeperIp) + ":1719",
                                     "--user", user, "--listen", "1730", "--call", callee,
                                     "--trace", trace, "--trace-level", "4"};
    args.insert(args.end(), more.begin(), more.end());
    return p.Start(NetNamespaces::IpTool(), NetNamespaces::In(net.Outside(), BinPath("h323ep"), args));
  }

  /// True when the trace file NAME in the scratch directory contains TEXT.
  bool TraceHas(const std::string& name, const std::string& text) {
    std::ifstream in(dir.path / name);
    std::string line;
    while (std::getline(in, line))
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  NetNamespaces net;
  ScratchDir dir;
  Process gk;
  int callers = 0;
};

}  // namespace

TEST_F(NatNamespaces, CallsReachTheSubscriberOverItsKeptConnection) {
  StartGatekeeper();
  const std::string tone = (dir.path / "tone.wav").string();
  Process sub;
  ASSERT_TRUE(StartSubscriber(sub, "on", {"--answer", "now", "--play", tone, "--record",
                                          (dir.path / "sub-heard.wav").string(), "--hangup-after", "4",
                                          "--calls", "2"}));
  std::string line;
  ASSERT_TRUE(sub.WaitFor("registered ", line, kWaitMs));
  // The gatekeeper saw the router's address, not the one the subscriber declared.
  ASSERT_TRUE(sub.WaitFor("nat ", line, kWaitMs));
  EXPECT_EQ(line, std::string("nat ") + NetNamespaces::kRouterOutsideIp);
  ASSERT_TRUE(gk.WaitFor("natlink ", kWaitMs));

  // Call 1: the caller hangs up.
  {
    Process caller;
    ASSERT_TRUE(StartCaller(caller, {"--play", tone, "--record", (dir.path / "caller-heard.wav").string(),
                                     "--hangup-after", "3"}));
    EXPECT_TRUE(caller.WaitFor("established ", kWaitMs));
    EXPECT_TRUE(sub.WaitFor("incoming 777100001", kWaitMs));
    EXPECT_TRUE(caller.WaitFor("cleared 0", kWaitMs));
    EXPECT_TRUE(sub.WaitFor("cleared 3", kWaitMs));
    EXPECT_EQ(caller.Finish(kWaitMs), 0);
    EXPECT_TRUE(gk.WaitFor("natrouted 777100002", kWaitMs));
  }
  // Media went through the NAT: the caller takes the stream from the router's address (the
  // subscriber's own address is unreachable from outside), the subscriber the caller's.
  const std::string router = std::string(" from ") + NetNamespaces::kRouterOutsideIp + ":";
  EXPECT_TRUE(TraceHas("caller-1.log", "receives" + router) || TraceHas("caller-1.log", "onto the stream" + router))
      << "the caller must take the subscriber's media from the router's address (RTP latching)";
  const auto callerHeard = ReadWaveSamples(dir.path / "caller-heard.wav");
  EXPECT_GT(MeanPower(callerHeard), 1000.0 * 1000.0);
  EXPECT_GT(WindowedAlignment(callerHeard), 0.8);

  // The subscriber connects again; call 2: the subscriber hangs up.
  ASSERT_TRUE(gk.WaitFor("natlink ", kWaitMs));
  {
    Process caller;
    ASSERT_TRUE(StartCaller(caller, {}));
    EXPECT_TRUE(caller.WaitFor("established ", kWaitMs));
    EXPECT_TRUE(sub.WaitFor("cleared 0", kWaitMs));
    EXPECT_TRUE(caller.WaitFor("cleared 3", kWaitMs));
    EXPECT_EQ(caller.Finish(kWaitMs), 0);
  }
  EXPECT_EQ(sub.Finish(kWaitMs), 0);  // ends after the two calls, unregistering
  EXPECT_TRUE(TraceHas("sub-on.log", std::string("receives from ") + NetNamespaces::kGatekeeperIp + ":"));
  // What the subscriber heard in call 1 (its recording holds the calls one after another).
  auto subHeard = ReadWaveSamples(dir.path / "sub-heard.wav");
  if (subHeard.size() > 24000) subHeard.resize(24000);
  EXPECT_GT(MeanPower(subHeard), 1000.0 * 1000.0);
  EXPECT_GT(WindowedAlignment(subHeard), 0.8);

  // Without NAT traversal the same subscriber registers but cannot be called.
  Process plain;
  ASSERT_TRUE(StartSubscriber(plain, "off", {"--answer", "now"}));
  ASSERT_TRUE(plain.WaitFor("registered ", kWaitMs));
  {
    Process caller;
    ASSERT_TRUE(StartCaller(caller, {}));
    EXPECT_TRUE(caller.WaitFor("cleared ", kWaitMs));
    EXPECT_EQ(caller.Finish(kWaitMs), 0);
    EXPECT_TRUE(gk.WaitFor("natnolink 777100002", kWaitMs));
  }
  for (const auto& l : plain.Lines()) EXPECT_NE(l.rfind("incoming", 0), 0u) << l;
  plain.Finish(kWaitMs);
}

// The program itself behind the NAT, offscreen on ALSA's file devices: its check-in tells it to
// use NAT traversal, it registers again with the NAT-aware client and keeps its link; a caller
// outside reaches it over that link, its answering machine takes the call and records the
// caller's tone; after the caller hangs up the link is made again; a second call ends by the
// program closing, which withdraws the link.
TEST_F(NatNamespaces, TheProgramBehindTheNatTakesACallWithItsAnsweringMachine) {
  StartGatekeeper({"--service-nat"});
  ProgramFixture fx;
  testing_support::WriteRawTone((fx.WorkDir() + "/mic.raw").toStdString(), 30);
  WriteToneWave((fx.OwnDir() + "/WelcomeMessage.wav").toStdString(), 1);
  WriteToneWave(dir.path / "tone10.wav", 10);
  // The service server is the gatekeeper's host, as the skin names it.
  {
    QFile skin(fx.BinDir() + "/Skins/quorvel.ini");
    ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
    QByteArray text = skin.readAll();
    skin.close();
    ASSERT_TRUE(text.contains("TSServer=127.0.0.1"));
    text.replace("TSServer=127.0.0.1", QByteArray("TSServer=") + NetNamespaces::kGatekeeperIp);
    ASSERT_TRUE(skin.open(QIODevice::WriteOnly | QIODevice::Truncate));
    skin.write(text);
  }
  testing_support::PrepareSubscriberStore(fx, 1945, [](store::Store& s) {
    s.PutInt("IncomingMode", 1);
    s.PutInt("IncomingRings", 1);
  });
  const QString gatekeeper = QString(NetNamespaces::kGatekeeperIp) + ":1719";
  auto program = fx.StartWith(
      testing_support::FileDeviceEnvironment(fx, {gatekeeper}), {},
      {QString::fromStdString(NetNamespaces::IpTool()), "netns", "exec", QString::fromStdString(net.Inside())});
  ASSERT_TRUE(program);
  struct Guard {
    ProgramFixture& fx;
    QProcess* program;
    ~Guard() {
      testing_support::KillProgram(program);
      if (::testing::Test::HasFailure()) std::cerr << "program trace:\n" << fx.Trace().toStdString() << std::endl;
    }
  } guard{fx, program.get()};

  // A plain registration first; the check-in comes through the router and asks for NAT traversal.
  ASSERT_TRUE(fx.WaitForTrace("GK\tregistered with " + gatekeeper.toUtf8(), 30000));
  std::string line;
  ASSERT_TRUE(gk.WaitFor("service checkin ", line, kWaitMs));
  EXPECT_NE(line.find(std::string(" from ") + NetNamespaces::kRouterOutsideIp), std::string::npos) << line;
  ASSERT_TRUE(fx.WaitForTrace("NAT\tthe service asks for NAT traversal: registering again with " +
                              gatekeeper.toUtf8(), kWaitMs));
  // The gatekeeper saw the router's address and said so; the program keeps its link.
  ASSERT_TRUE(fx.WaitForTrace(QByteArray("NAT\tGatekeeper detected NAT (") + NetNamespaces::kRouterOutsideIp + ")",
                              kWaitMs));
  ASSERT_TRUE(gk.WaitFor("natlink ", kWaitMs));
  EXPECT_TRUE(fx.WaitForTrace("NAT\tConnect to GK, wait for incoming call", kWaitMs));

  // A caller outside: one ring, the welcome message, then the caller's message; the caller hangs up.
  {
    Process caller;
    ASSERT_TRUE(StartCaller(caller, {"--play", (dir.path / "tone10.wav").string(), "--record",
                                     (dir.path / "caller-heard.wav").string(), "--hangup-after", "4"},
                            "777100002", "777100001"));
    EXPECT_TRUE(gk.WaitFor("natrouted 777100001", kWaitMs));
    EXPECT_TRUE(caller.WaitFor("established ", 30000));  // after one ring-back cycle
    EXPECT_TRUE(fx.WaitForTrace("CALL\tanswering machine takes the call after 1 rings", kWaitMs));
    EXPECT_TRUE(caller.WaitFor("cleared 0", kWaitMs));
    EXPECT_EQ(caller.Finish(kWaitMs), 0);
  }
  EXPECT_TRUE(fx.WaitForTrace("STATUS\tThe other party hung up.", kWaitMs));
  ASSERT_TRUE(ProgramFixture::WaitFor([&] { return !testing_support::StoredCalls(fx).empty(); }, kWaitMs));
  const auto calls = testing_support::StoredCalls(fx);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Flags(), store::CallRecord::kIncoming);
  EXPECT_EQ(calls[0].EndReason(), 3);  // the caller hung up
  EXPECT_EQ(calls[0].RemoteParty(), "777100002");
  ASSERT_FALSE(calls[0].MessageFile().empty());
  // The caller's tone came through the router into the message file; the program's sound
  // (ring-back, welcome message) reached the caller.
  const auto message = ReadWaveSamples((fx.OwnDir() + "/Messages/").toStdString() + calls[0].MessageFile());
  EXPECT_GT(message.size(), 8000u * 2);
  EXPECT_GT(MeanPower(message), 1000.0 * 1000.0);
  EXPECT_GT(WindowedAlignment(message), 0.8);
  EXPECT_GT(MeanPower(ReadWaveSamples(dir.path / "caller-heard.wav")), 1000.0 * 1000.0);

  // The link is made again after the call. A second call ends by the program closing: the
  // caller hears a release (not a dropped connection) and the link goes with the program.
  ASSERT_TRUE(gk.WaitFor("natlink ", kWaitMs));
  {
    Process caller;
    ASSERT_TRUE(StartCaller(caller, {}, "777100002", "777100001"));
    EXPECT_TRUE(caller.WaitFor("established ", 30000));
    ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
    EXPECT_TRUE(caller.WaitFor("cleared 3", kWaitMs));
    EXPECT_EQ(caller.Finish(kWaitMs), 0);
  }
  ASSERT_TRUE(program->waitForFinished(kWaitMs));
  EXPECT_EQ(program->exitCode(), 0);
  EXPECT_TRUE(gk.WaitFor("natunlink ", kWaitMs));
  EXPECT_EQ(testing_support::StoredCalls(fx).size(), 2u);
}
