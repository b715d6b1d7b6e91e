// Calls with media between two endpoints on 127.0.0.1: every way of setting up the channels
// (fast start, tunnelled H.245, a separate H.245 connection, and mixes where only one side
// wants a way) carries audio both ways and user-input tones; alerting with media lets the
// caller hear the callee before Connect; no common codec ends the call; the media threads
// are gone when the call has been cleared.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "CallTestSupport.h"
#include "h323/transport/UdpSocket.h"
#include "tests/h323media/Signals.h"

using namespace h323;
using namespace testing_calls;
using namespace std::chrono_literals;

namespace {

struct Way {
  const char* name;
  bool callerFastStart, calleeFastStart;
  bool callerTunnel, calleeTunnel;
  H323Connection::AnswerCallResponse answer;
  bool expectFastStart;
  bool expectTunnel;
  bool callerH245InSetup = false;  // the caller starts H.245 in its Setup
};

const Way kWays[] = {
    {"FastStartTunnelled", true, true, true, true, H323Connection::AnswerCallNow, true, true},
    {"TunnelledH245", false, false, true, true, H323Connection::AnswerCallNow, false, true},
    {"SeparateH245", false, false, false, false, H323Connection::AnswerCallNow, false, false},
    {"CalleeRefusesTunnel", false, false, true, false, H323Connection::AnswerCallNow, false, false},
    {"CallerRefusesTunnel", false, false, false, true, H323Connection::AnswerCallNow, false, false},
    {"CalleeRefusesFastStart", true, false, true, true, H323Connection::AnswerCallNow, false, true},
    {"FastStartSeparateH245", true, true, false, false, H323Connection::AnswerCallNow, true, false},
    {"FastStartAlertWithMedia", true, true, true, true, H323Connection::AnswerCallAlertWithMedia, true, true},
    {"H245AlertWithMedia", false, false, true, true, H323Connection::AnswerCallAlertWithMedia, false, true},
    // H.245 in the Setup beside the fast start offer (parallel H.245), answered with the fast
    // start answer; alone in the Setup when fast start is off; sent again on the H.245
    // connection when the callee does not tunnel.
    {"FastStartH245InSetup", true, true, true, true, H323Connection::AnswerCallNow, true, true, true},
    {"FastStartH245InSetupAlertWithMedia", true, true, true, true, H323Connection::AnswerCallAlertWithMedia, true, true,
     true},
    {"H245InSetupCalleeRefusesFastStart", true, false, true, true, H323Connection::AnswerCallNow, false, true, true},
    {"H245InSetupWithoutFastStart", false, false, true, true, H323Connection::AnswerCallNow, false, true, true},
    {"H245InSetupCalleeRefusesTunnel", true, true, true, false, H323Connection::AnswerCallNow, true, false, true},
    {"H245InSetupSlowCalleeRefusesTunnel", false, false, true, false, H323Connection::AnswerCallNow, false, false, true},
};

class MediaCallTest : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    threadsBefore = ThreadCount();
    alice = std::make_unique<CallEndPoint>("alice");
    alice->AddAliasName("777100001");
    bob = std::make_unique<CallEndPoint>("bob");
    bob->AddAliasName("777100002");
    alice->backend.capture->samples = mediatest::SpeechLike(16000, 440, 1170);
    bob->backend.capture->samples = mediatest::SpeechLike(16000, 697, 1633, 0.4);
  }
  std::vector<int16_t> Played(CallEndPoint& ep) {
    std::lock_guard<std::mutex> lock(ep.backend.playback->mutex);
    return ep.backend.playback->samples;
  }
  bool SendTones(CallEndPoint& ep, const std::string& token, const std::string& tones) {
    H323Connection* c = ep.FindConnectionWithLock(token);
    if (c == nullptr) return false;
    bool ok = true;
    for (char t : tones) ok = c->SendUserInputTone(t, 100) && ok;
    c->Unlock();
    return ok;
  }
  int threadsBefore = 0;
  std::unique_ptr<CallEndPoint> alice, bob;
};

TEST_P(MediaCallTest, AudioAndTonesBothWays) {
  const Way& w = GetParam();
  alice->DisableFastStart(!w.callerFastStart);
  bob->DisableFastStart(!w.calleeFastStart);
  alice->DisableH245Tunneling(!w.callerTunnel);
  bob->DisableH245Tunneling(!w.calleeTunnel);
  alice->SetH245InSetup(w.callerH245InSetup);
  bob->answer = w.answer;

  std::string token;
  ASSERT_NE(alice->MakeCall("777100002@" + bob->Address(), token), nullptr);
  std::string bobToken;
  if (w.answer == H323Connection::AnswerCallAlertWithMedia) {
    ASSERT_TRUE(alice->WaitEvent("alerting " + token));
    // The caller hears the callee while it is still alerting.
    for (int i = 0; i < 200 && Played(*alice).size() < 8000; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_GT(mediatest::ShareFollowing(bob->backend.capture->samples, Played(*alice), 3200, 0.7), 0.6);
    EXPECT_FALSE(alice->WaitEvent("established", 0));
    bobToken = bob->IncomingToken();
    H323Connection* c = bob->FindConnectionWithLock(bobToken);
    ASSERT_NE(c, nullptr);
    c->AnsweringCall(H323Connection::AnswerCallNow);
    c->Unlock();
  }
  ASSERT_TRUE(alice->WaitEvent("established " + token));
  ASSERT_TRUE(bob->WaitEvent("established "));
  bobToken = bob->IncomingToken();
  {
    H323Connection* c = alice->FindConnectionWithLock(token);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->IsFastStart(), w.expectFastStart);
    EXPECT_EQ(c->IsH245Tunnelling(), w.expectTunnel);
    c->Unlock();
  }
  // H.245 comes up in every way (also after fast start); tones go once it is there.
  bool h245 = false;
  for (int i = 0; i < 500 && !h245; ++i) {
    H323Connection* c = alice->FindConnectionWithLock(token);
    ASSERT_NE(c, nullptr);
    h245 = c->HasH245();
    c->Unlock();
    if (!h245) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(h245);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(SendTones(*alice, token, "12#"));
  EXPECT_TRUE(SendTones(*bob, bobToken, "*9A"));
  std::this_thread::sleep_for(1000ms);
  EXPECT_TRUE(bob->WaitEvent("dtmf #"));
  EXPECT_TRUE(alice->WaitEvent("dtmf A"));
  EXPECT_EQ(bob->Tones(), "12#");
  EXPECT_EQ(alice->Tones(), "*9A");

  EXPECT_GT(mediatest::ShareFollowing(alice->backend.capture->samples, Played(*bob), 3200, 0.7), 0.6);
  EXPECT_GT(mediatest::ShareFollowing(bob->backend.capture->samples, Played(*alice), 3200, 0.7), 0.6);

  EXPECT_TRUE(bob->ClearCall(bobToken));
  EXPECT_EQ(alice->WaitCleared().reason, EndedByRemoteUser);
  EXPECT_EQ(bob->WaitCleared().reason, EndedByLocalUser);
  // Nothing is played after the call was cleared: the media threads are gone.
  size_t played = Played(*alice).size();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Played(*alice).size(), played);
  alice.reset();
  bob.reset();
  EXPECT_TRUE(WaitThreadCount(threadsBefore));
}

INSTANTIATE_TEST_SUITE_P(Ways, MediaCallTest, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

TEST(MediaCallEnds, NoCommonCodecEndsTheCallOnBothSides) {
  for (bool fastStart : {true, false}) {
    SCOPED_TRACE(fastStart ? "fast start" : "H.245");
    CallEndPoint alice("alice"), bob("bob");
    alice.GetCapabilities().RemoveAll();
    bob.GetCapabilities().RemoveAll();
    alice.AddAllCapabilities(0, 0, "GSM-06.10*");
    bob.AddAllCapabilities(0, 0, "G.711*");
    alice.DisableFastStart(!fastStart);
    std::string token;
    ASSERT_NE(alice.MakeCall("bob@" + bob.Address(), token), nullptr);
    EXPECT_EQ(alice.WaitCleared().reason, EndedByCapabilityExchange);
    EXPECT_EQ(bob.WaitCleared().reason, EndedByCapabilityExchange);
  }
}

TEST(MediaCallEnds, EmptyCapabilityTableFailsTheCall) {
  CallEndPoint alice("alice"), bob("bob");
  alice.GetCapabilities().RemoveAll();
  std::string token;
  ASSERT_NE(alice.MakeCall("bob@" + bob.Address(), token), nullptr);
  EXPECT_EQ(alice.WaitCleared().reason, EndedByCapabilityExchange);

  CallEndPoint carol("carol");
  bob.GetCapabilities().RemoveAll();
  ASSERT_NE(carol.MakeCall("bob@" + bob.Address(), token), nullptr);
  EXPECT_EQ(carol.WaitCleared().reason, EndedByCapabilityExchange);
  EXPECT_EQ(bob.WaitCleared().reason, EndedByCapabilityExchange);
}

TEST(MediaCallRtp, PacketsFromAnotherAddressAreDropped) {
  CallEndPoint alice("alice"), bob("bob");
  alice.backend.capture->samples = mediatest::SpeechLike(16000, 440, 1170);
  std::string token;
  ASSERT_NE(alice.MakeCall("bob@" + bob.Address(), token), nullptr);
  ASSERT_TRUE(bob.WaitEvent("established "));
  std::this_thread::sleep_for(300ms);
  H323Connection* c = bob.FindConnectionWithLock(bob.IncomingToken());
  ASSERT_NE(c, nullptr);
  RtpSession* rtp = c->GetMedia().GetRtpSession();
  ASSERT_NE(rtp, nullptr);
  MediaAddress target = rtp->GetLocalDataAddress();
  c->Unlock();
  // A stranger floods bob's RTP port with packets of the right payload type and size.
  UdpSocket stranger;
  ASSERT_TRUE(stranger.Open(IpAddress::Loopback(), 0));
  std::vector<uint8_t> packet(12 + 33, 0);
  packet[0] = 0x80;
  packet[1] = 3;  // GSM
  for (int i = 0; i < 200; ++i) {
    packet[3] = static_cast<uint8_t>(i);
    packet[11] = 0x77;
    stranger.SendTo(packet.data(), packet.size(), IpAddress::Loopback(), target.port);
  }
  std::this_thread::sleep_for(800ms);
  c = bob.FindConnectionWithLock(bob.IncomingToken());
  ASSERT_NE(c, nullptr);
  EXPECT_GE(c->GetMedia().GetRtpSession()->GetStatistics().foreignDropped, 150u);
  c->Unlock();
  std::vector<int16_t> played;
  {
    std::lock_guard<std::mutex> lock(bob.backend.playback->mutex);
    played = bob.backend.playback->samples;
  }
  EXPECT_GT(mediatest::ShareFollowing(alice.backend.capture->samples, played, 3200, 0.7), 0.6);
}

TEST(MediaCallTransfer, TransferredPartyCallsTheNewNumberAndTheOldCallEnds) {
  int threadsBefore = ThreadCount();
  {
    CallEndPoint alice("alice"), bob("bob"), carol("carol");
    alice.AddAliasName("777100001");
    bob.AddAliasName("777100002");
    std::string token;
    ASSERT_NE(alice.MakeCall("bob@" + bob.Address(), token), nullptr);
    ASSERT_TRUE(alice.WaitEvent("established " + token));
    ASSERT_TRUE(bob.WaitEvent("established "));
    std::string bobToken = bob.IncomingToken();
    H323Connection* c = bob.FindConnectionWithLock(bobToken);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->IsTransferredCall());
    EXPECT_TRUE(c->TransferCall("carol@" + carol.Address()));
    c->Unlock();

    ASSERT_TRUE(carol.WaitEvent("incoming alice "));
    EXPECT_TRUE(carol.WaitEvent("transferred "));
    EXPECT_TRUE(carol.WaitEvent("established "));
    ClearedCall a = alice.WaitCleared();
    EXPECT_EQ(a.token, token);
    EXPECT_EQ(a.reason, EndedByCallForwarded);
    EXPECT_EQ(bob.WaitCleared().reason, EndedByCallForwarded);
    // The new call runs with media.
    std::vector<std::string> calls = alice.GetAllConnections();
    ASSERT_EQ(calls.size(), 1u);
    std::this_thread::sleep_for(500ms);
    {
      std::lock_guard<std::mutex> lock(carol.backend.playback->mutex);
      EXPECT_GT(carol.backend.playback->samples.size(), 1600u);
    }
    EXPECT_TRUE(alice.ClearCall(calls[0]));
    EXPECT_TRUE(carol.WaitEvent("cleared "));
  }
  EXPECT_TRUE(WaitThreadCount(threadsBefore));
}

TEST(MediaCallTransfer, TransferToNobodyKeepsTheCall) {
  CallEndPoint alice("alice"), bob("bob");
  std::string token;
  ASSERT_NE(alice.MakeCall("bob@" + bob.Address(), token), nullptr);
  ASSERT_TRUE(alice.WaitEvent("established " + token));
  ASSERT_TRUE(bob.WaitEvent("established "));
  H323Connection* c = bob.FindConnectionWithLock(bob.IncomingToken());
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->TransferCall("nobody@ip$127.0.0.1:1"));
  c->Unlock();
  // The new call cannot be made: both ends of the old call stay up.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(alice.HasConnection(token));
  EXPECT_TRUE(bob.HasConnection(bob.IncomingToken()));
  EXPECT_TRUE(alice.WaitEvent("cleared 8"));  // the attempted new call
  EXPECT_TRUE(alice.HasConnection(token));
}

}  // namespace
