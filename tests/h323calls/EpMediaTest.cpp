// Two h323ep processes registered with localservice exchange sound from WAVE files: what each
// one recorded follows what the other one played, in both directions and in every way of
// opening the channels; tones go both ways; a callee alerting with media is heard before it
// answers.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Process.h"
#include "RasTestSupport.h"
#include "platform/audio/Resampler.h"
#include "tests/h323media/Signals.h"
#include "tests/h323media/WaveFiles.h"

using namespace testing_h323;

namespace {

using mediatest::ReadWave;
using mediatest::WriteWave;

// How many of P's lines report a channel (sending or receiving) in CODEC.
int CodecLines(const Process& p, const std::string& codec) {
  int found = 0;
  for (const auto& line : p.Lines()) found += line == "codec send " + codec || line == "codec receive " + codec;
  return found;
}

std::vector<std::string> EpArgs(const LocalService& gk, const std::string& user, std::vector<std::string> more) {
  std::vector<std::string> args = {"--gatekeeper", gk.Address(), "--user", user, "--listen", "0"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class EpMediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("epmedia-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    aSent = mediatest::SpeechLike(24000, 440, 1170);
    bSent = mediatest::SpeechLike(24000, 697, 1633, 0.4);
    WriteWave(Path("a-sent.wav"), aSent);
    WriteWave(Path("b-sent.wav"), bSent);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  void StartCallee(Process& callee, std::vector<std::string> more) {
    ASSERT_TRUE(callee.Start(BinPath("h323ep"), EpArgs(gk, "777100002", std::move(more))));
    ASSERT_TRUE(callee.WaitFor("registered ", 5000));
  }
  std::filesystem::path dir;
  std::vector<int16_t> aSent, bSent;
  LocalService gk;
};

struct Way {
  const char* name;
  std::vector<std::string> options;
};

TEST_F(EpMediaTest, AudioAndTonesBothWaysInEveryWay) {
  const Way ways[] = {
      {"fast start", {}},
      {"fast start with H.245 in the Setup", {"--h245-in-setup", "on"}},
      {"tunnelled H.245", {"--fast-start", "off"}},
      {"separate H.245", {"--fast-start", "off", "--tunnel", "off"}},
      {"GSM only", {"--codecs", "GSM-06.10*"}},
      {"MS-GSM only", {"--codecs", "MS-GSM*", "--fast-start", "off"}},
  };
  for (bool routed : {false, true}) {
    LocalService service;
    ASSERT_TRUE(routed ? service.Start({"--signal-port", "0", "--routed"}) : service.Start({"--signal-port", "0"}));
    for (const Way& w : ways) {
      if (routed && w.name[0] != 'f' && w.name[0] != 's') continue;  // the signalling ways are enough there
      SCOPED_TRACE(std::string(w.name) + (routed ? ", routed" : ", direct"));
      Process callee, caller;
      std::vector<std::string> calleeArgs = {"--calls", "1", "--answer", "now", "--play", Path("b-sent.wav"),
                                             "--record", Path("b-got.wav"), "--dtmf", "45"};
      calleeArgs.insert(calleeArgs.end(), w.options.begin(), w.options.end());
      ASSERT_TRUE(callee.Start(BinPath("h323ep"), EpArgs(service, "777100002", calleeArgs)));
      ASSERT_TRUE(callee.WaitFor("registered ", 5000));
      // (Three seconds: on a loaded machine a separate H.245 connection through the routing
      // gatekeeper can take more than a second before the callee's tones can go.)
      std::vector<std::string> callerArgs = {"--call", "777100002", "--play", Path("a-sent.wav"), "--record",
                                             Path("a-got.wav"), "--dtmf", "1*3", "--hangup-after", "3"};
      callerArgs.insert(callerArgs.end(), w.options.begin(), w.options.end());
      ASSERT_TRUE(caller.Start(BinPath("h323ep"), EpArgs(service, "777100001", callerArgs)));
      EXPECT_TRUE(caller.WaitFor("established ", 5000));
      // The callee's tones may come before the caller reports the call established (the callee
      // can send them as soon as its H.245 is up).
      EXPECT_TRUE(caller.SawOrWaitFor("dtmf 4", 5000)) << ::testing::PrintToString(caller.Lines());
      EXPECT_TRUE(caller.SawOrWaitFor("dtmf 5", 5000));
      std::string quality;
      EXPECT_TRUE(caller.WaitFor("quality ", quality, 5000));  // MOS LOSS JITTER RTT, "-" when unknown
      EXPECT_EQ(std::count(quality.begin(), quality.end(), ' '), 4) << quality;
      EXPECT_TRUE(caller.WaitFor("cleared 0", 5000));
      EXPECT_EQ(caller.Finish(5000), 0);
      EXPECT_TRUE(callee.WaitFor("dtmf 1", 5000));
      EXPECT_TRUE(callee.WaitFor("dtmf *", 5000));
      EXPECT_TRUE(callee.WaitFor("dtmf 3", 5000));
      EXPECT_TRUE(callee.WaitFor("cleared 3", 5000));
      callee.Finish(3000);
      auto aGot = ReadWave(Path("a-got.wav"));
      auto bGot = ReadWave(Path("b-got.wav"));
      EXPECT_GT(aGot.size(), 8000u);
      EXPECT_GT(bGot.size(), 8000u);
      EXPECT_GT(mediatest::ShareFollowing(bSent, aGot, 3200, 0.7), 0.6);
      EXPECT_GT(mediatest::ShareFollowing(aSent, bGot, 3200, 0.7), 0.6);
    }
  }
}

TEST_F(EpMediaTest, CallerHearsTheCalleeAlertingWithMedia) {
  ASSERT_TRUE(gk.Start({"--signal-port", "0"}));
  for (const char* fastStart : {"on", "off"}) {
    SCOPED_TRACE(fastStart);
    Process callee, caller;
    StartCallee(callee, {"--calls", "1", "--answer", "alert-with-media", "--answer-after", "2", "--play", Path("b-sent.wav"), "--fast-start",
                 fastStart});
    ASSERT_TRUE(caller.Start(BinPath("h323ep"), EpArgs(gk, "777100001",
                                                       {"--call", "777100002", "--record", Path("a-got.wav"),
                                                        "--hangup-after", "0", "--fast-start", fastStart})));
    EXPECT_TRUE(caller.WaitFor("alerting", 5000));
    EXPECT_TRUE(caller.WaitFor("established ", 5000));
    EXPECT_TRUE(caller.WaitFor("cleared 0", 5000));
    EXPECT_EQ(caller.Finish(5000), 0);
    callee.Finish(3000);
    // Hung up at once after Connect: what was recorded came while the callee alerted.
    auto aGot = ReadWave(Path("a-got.wav"));
    EXPECT_GT(aGot.size(), 12000u);
    EXPECT_GT(mediatest::ShareFollowing(bSent, aGot, 3200, 0.7), 0.6);
  }
}

TEST_F(EpMediaTest, CalleeTransfersTheCallerToAThirdParty) {
  ASSERT_TRUE(gk.Start({"--signal-port", "0"}));
  Process a, b, c;
  ASSERT_TRUE(c.Start(BinPath("h323ep"), EpArgs(gk, "777100003", {"--calls", "1", "--answer", "now", "--record",
                                                                   Path("c-got.wav")})));
  ASSERT_TRUE(c.WaitFor("registered ", 5000));
  ASSERT_TRUE(b.Start(BinPath("h323ep"), EpArgs(gk, "777100002", {"--calls", "1", "--answer", "now", "--transfer-to",
                                                                   "777100003"})));
  ASSERT_TRUE(b.WaitFor("registered ", 5000));
  ASSERT_TRUE(a.Start(BinPath("h323ep"), EpArgs(gk, "777100001", {"--call", "777100002", "--play", Path("a-sent.wav"),
                                                                   "--hangup-after", "1"})));
  EXPECT_TRUE(a.WaitFor("established ", 5000));
  EXPECT_TRUE(a.WaitFor("cleared 13", 5000));
  EXPECT_TRUE(a.WaitFor("cleared 0", 5000));
  EXPECT_EQ(a.Finish(5000), 0);
  int established = 0;
  for (const auto& line : a.Lines()) established += line.rfind("established ", 0) == 0;
  EXPECT_EQ(established, 2);  // the call to b, then the one to c
  EXPECT_TRUE(b.WaitFor("cleared 13", 5000));
  EXPECT_TRUE(c.WaitFor("incoming 777100001", 5000));
  EXPECT_TRUE(c.WaitFor("established ", 5000));
  EXPECT_TRUE(c.WaitFor("cleared 3", 5000));
  b.Finish(3000);
  c.Finish(3000);
  EXPECT_GT(mediatest::ShareFollowing(aSent, ReadWave(Path("c-got.wav")), 3200, 0.7), 0.5);
}

struct CodecChoice {
  const char* name;
  const char* callerCodecs;
  const char* calleeCodecs;
  const char* chosen;
};

TEST_F(EpMediaTest, CodecsAreChosenInTheProgramsOrderAndCarryTheAudio) {
  ASSERT_TRUE(gk.Start({"--signal-port", "0"}));
  const char* program = "iLBC-15k2{sw},iLBC-13k3{sw},G.723.1*{sw},GSM*{sw},MS-GSM{sw}";
  const CodecChoice choices[] = {
      {"both with iLBC", program, program, "iLBC-15k2{sw}"},
      {"callee with 30 ms iLBC only", program, "iLBC-13k3{sw},GSM*{sw}", "iLBC-13k3{sw}"},
      {"caller with 30 ms iLBC only", "iLBC-13k3{sw},GSM*{sw}", program, "iLBC-13k3{sw}"},
      {"neither with iLBC", "GSM*{sw},MS-GSM{sw}", "G.711*,GSM*{sw}", "GSM-06.10{sw}"},
  };
  for (const CodecChoice& c : choices) {
    for (const char* fastStart : {"on", "off"}) {
      SCOPED_TRACE(std::string(c.name) + ", fast start " + fastStart);
      Process callee, caller;
      StartCallee(callee, {"--calls", "1", "--answer", "now", "--play", Path("b-sent.wav"), "--record",
                           Path("b-got.wav"), "--codecs", c.calleeCodecs, "--fast-start", fastStart});
      ASSERT_TRUE(caller.Start(BinPath("h323ep"),
                               EpArgs(gk, "777100001", {"--call", "777100002", "--play", Path("a-sent.wav"), "--record",
                                                        Path("a-got.wav"), "--hangup-after", "2", "--codecs",
                                                        c.callerCodecs, "--fast-start", fastStart})));
      EXPECT_TRUE(caller.WaitFor("cleared 0", 8000));
      EXPECT_EQ(caller.Finish(5000), 0);
      EXPECT_TRUE(callee.WaitFor("cleared 3", 5000));
      callee.Finish(3000);
      // Each side reports the codec of both its channels (in either order).
      for (Process* p : {&caller, &callee}) EXPECT_EQ(CodecLines(*p, c.chosen), 2) << (p == &caller ? "caller" : "callee");
      if (HasFailure()) {
        for (const auto& line : caller.Lines()) std::printf("caller: %s\n", line.c_str());
        for (const auto& line : callee.Lines()) std::printf("callee: %s\n", line.c_str());
      }
      EXPECT_GT(mediatest::ShareFollowing(bSent, ReadWave(Path("a-got.wav")), 3200, 0.7), 0.6);
      EXPECT_GT(mediatest::ShareFollowing(aSent, ReadWave(Path("b-got.wav")), 3200, 0.7), 0.6);
    }
  }
}

// h323ep's voice processing switches: the caller's microphone hears the callee's sound from its
// loudspeaker (a file holding that sound, late and softer, stands for the room); with echo
// cancellation on, the callee gets much less of its own sound back once the canceller has
// converged. The plain call is the reference.
TEST_F(EpMediaTest, EchoCancellationSwitchKeepsTheCalleesSoundFromComingBack) {
  ASSERT_TRUE(gk.Start({"--signal-port", "0"}));
  const std::vector<int16_t> bLong = mediatest::SpeechLike(7 * 8000, 697, 1633, 0.4);
  WriteWave(Path("b-long.wav"), bLong);
  std::vector<int16_t> echo(2000, 0);  // 250 ms
  for (int16_t v : bLong) echo.push_back(static_cast<int16_t>(v / 2));
  WriteWave(Path("a-echo.wav"), echo);
  // Mean power of the callee's recording from 3 s to 5 s of the call (after convergence).
  auto latePower = [](const std::vector<int16_t>& got) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 3 * 8000; i < std::min<size_t>(got.size(), 5 * 8000); ++i, ++n) sum += double(got[i]) * got[i];
    return n > 0 ? sum / n : -1.0;
  };
  const struct {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      {"off", {}},
      {"echo cancellation", {"--echo-cancellation", "on"}},
      {"echo cancellation and noise suppression", {"--echo-cancellation", "on", "--noise-suppression", "on"}},
  };
  double plain = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Process callee, caller;
    StartCallee(callee, {"--calls", "1", "--answer", "now", "--codecs", "G.711-uLaw*", "--play", Path("b-long.wav"),
                         "--record", Path("b-got.wav")});
    std::vector<std::string> callerArgs = {"--call", "777100002", "--codecs", "G.711-uLaw*", "--play",
                                           Path("a-echo.wav"), "--hangup-after", "6"};
    callerArgs.insert(callerArgs.end(), c.options.begin(), c.options.end());
    ASSERT_TRUE(caller.Start(BinPath("h323ep"), EpArgs(gk, "777100001", callerArgs)));
    EXPECT_TRUE(caller.WaitFor("cleared 0", 15000));
    EXPECT_EQ(caller.Finish(5000), 0);
    EXPECT_TRUE(callee.WaitFor("cleared 3", 5000));
    callee.Finish(3000);
    const std::vector<int16_t> got = ReadWave(Path("b-got.wav"));
    ASSERT_GT(got.size(), 5u * 8000);
    const double power = latePower(got);
    if (c.options.empty()) {
      plain = power;
      // Without processing the callee hears itself: the echo arrives as it was put in.
      EXPECT_GT(power, 1e5);
      EXPECT_GT(mediatest::ShareFollowing(bLong, got, 4000, 0.7), 0.6);
      continue;
    }
    const double reductionDb = 10 * std::log10(plain / std::max(power, 1.0));
    std::printf("%s: echo reduced by %.1f dB\n", c.name, reductionDb);
    EXPECT_GT(reductionDb, 15.0);
  }
}

// Speech-like sound at 16 kHz with a steady tone at HIGH Hz above the narrowband limit.
std::vector<int16_t> WidebandSound(double f1, double f2, double phase, double high) {
  auto v = mediatest::SpeechLike(48000, f1, f2, phase, 16000);
  auto tone = mediatest::Tone(v.size(), high, 16000, 3000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(v[i] + tone[i]);
  return v;
}

TEST_F(EpMediaTest, G722CarriesSixteenKilohertzSoundThatANarrowbandCallLoses) {
  ASSERT_TRUE(gk.Start({"--signal-port", "0"}));
  const auto aWide = WidebandSound(440, 1170, 0, 5500), bWide = WidebandSound(697, 1633, 0.4, 6000);
  WriteWave(Path("a-wide.wav"), aWide, 16000);
  WriteWave(Path("b-wide.wav"), bWide, 16000);
  struct Case {
    const char* codecs;
    const char* chosen;
    uint32_t rate;  // of the recordings
  } cases[] = {{"G.722*", "G.722-64k{sw}", 16000}, {"GSM*{sw}", "GSM-06.10{sw}", 8000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codecs);
    Process callee, caller;
    StartCallee(callee, {"--calls", "1", "--answer", "now", "--play", Path("b-wide.wav"), "--record", Path("b-got.wav"),
                         "--codecs", c.codecs});
    ASSERT_TRUE(caller.Start(BinPath("h323ep"), EpArgs(gk, "777100001",
                                                       {"--call", "777100002", "--play", Path("a-wide.wav"), "--record",
                                                        Path("a-got.wav"), "--hangup-after", "2", "--codecs", c.codecs})));
    EXPECT_TRUE(caller.WaitFor("cleared 0", 8000));
    EXPECT_EQ(caller.Finish(5000), 0);
    EXPECT_TRUE(callee.WaitFor("cleared 3", 5000));
    callee.Finish(3000);
    for (Process* p : {&caller, &callee}) EXPECT_EQ(CodecLines(*p, c.chosen), 2) << (p == &caller ? "caller" : "callee");
    const auto aGot = ReadWave(Path("a-got.wav"), c.rate), bGot = ReadWave(Path("b-got.wav"), c.rate);
    // Each side's recording follows what the other played, at the call's rate (h323ep
    // resamples the 16 kHz files for a narrowband call).
    const auto bSentAtRate = qaudio::Resampler::Convert(bWide, 16000, c.rate);
    const auto aSentAtRate = qaudio::Resampler::Convert(aWide, 16000, c.rate);
    const long maxLag = static_cast<long>(c.rate / 2);
    EXPECT_GT(mediatest::ShareFollowing(bSentAtRate, aGot, maxLag, 0.7, c.rate / 4), 0.6);
    EXPECT_GT(mediatest::ShareFollowing(aSentAtRate, bGot, maxLag, 0.7, c.rate / 4), 0.6);
    // The tones above 4 kHz arrive only in the wideband call: back at 16 kHz, the narrowband
    // recordings have none of them left.
    const auto aGot16 = qaudio::Resampler::Convert(aGot, c.rate, 16000);
    const auto bGot16 = qaudio::Resampler::Convert(bGot, c.rate, 16000);
    const double full = 3000.0 * 3000.0;
    // Only the sounding part counts: the recordings also hold the silence before the call.
    auto share = [](const std::vector<int16_t>& got, double f) {
      return mediatest::PowerAt(got, f, 16000) * static_cast<double>(got.size()) / 48000.0;
    };
    if (c.rate == 16000) {
      EXPECT_GT(share(aGot16, 6000), 0.2 * full);
      EXPECT_GT(share(bGot16, 5500), 0.2 * full);
    } else {
      EXPECT_LT(share(aGot16, 6000), 0.001 * full);
      EXPECT_LT(share(bGot16, 5500), 0.001 * full);
    }
    if (HasFailure()) {
      for (const auto& line : caller.Lines()) std::printf("caller: %s\n", line.c_str());
      for (const auto& line : callee.Lines()) std::printf("callee: %s\n", line.c_str());
    }
  }
}

}  // namespace
