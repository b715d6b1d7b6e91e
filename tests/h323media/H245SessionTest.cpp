// H.245 procedures: two sessions wired back to back through encoded messages.
#include <gtest/gtest.h>

#include <deque>

#include "h323/codecs/GsmCapability.h"
#include "h323/h245/H245Session.h"
#include "h323/per/Codec.h"

using namespace h323;

namespace {

struct Side {
  std::string name;
  CapabilityTable caps;
  std::unique_ptr<H245Session> session;
  std::deque<std::vector<uint8_t>>* outbox = nullptr;
  MediaAddress rtp{IpAddress(127, 0, 0, 1), 0}, rtcp{IpAddress(127, 0, 0, 1), 0};
  std::vector<LogicalChannel> opened, closed;
  std::vector<std::pair<char, unsigned>> tones;
  std::vector<std::string> strings;
  std::vector<H245Session::Failure> failures;
  std::vector<std::string> sentNames;
  int masterCalls = 0;
  bool master = false;
  bool ended = false;
  unsigned rtd = 99999;
  bool useStringCallback = false;

  void Make(H245Session::Options opt = {}) {
    H245Session::Callbacks cb;
    cb.send = [this](const h245::MultimediaSystemControlMessage& m) {
      std::vector<uint8_t> bytes;
      std::string err;
      ASSERT_TRUE(per::encode(m, bytes, &err)) << name << ": " << err;
      sentNames.push_back(H245Session::MessageName(m));
      outbox->push_back(bytes);
    };
    cb.localMediaAddress = [this](unsigned session, MediaAddress& a, MediaAddress& c) {
      EXPECT_EQ(session, 1u);
      a = rtp;
      c = rtcp;
      return true;
    };
    cb.onChannelOpened = [this](const LogicalChannel& ch) { opened.push_back(ch); };
    cb.onChannelClosed = [this](const LogicalChannel& ch) { closed.push_back(ch); };
    cb.onUserInputTone = [this](char t, unsigned d) { tones.emplace_back(t, d); };
    if (useStringCallback) cb.onUserInputString = [this](const std::string& s) { strings.push_back(s); };
    cb.onFailure = [this](H245Session::Failure f, const std::string&) { failures.push_back(f); };
    cb.onMasterSlave = [this](bool m) {
      ++masterCalls;
      master = m;
    };
    cb.onEndSession = [this] { ended = true; };
    cb.onRoundTripDelay = [this](unsigned ms) { rtd = ms; };
    session = std::make_unique<H245Session>(caps, cb, opt);
  }
  const LogicalChannel* Opened(bool transmit) const {
    for (auto& ch : opened)
      if (ch.transmit == transmit) return &ch;
    return nullptr;
  }
};

class H245Pair : public ::testing::Test {
 protected:
  void SetUp() override {
    a.name = "A";
    b.name = "B";
    a.outbox = &toB;
    b.outbox = &toA;
    a.rtp.port = 5000;
    a.rtcp.port = 5001;
    b.rtp.port = 6000;
    b.rtcp.port = 6001;
  }
  // Delivers messages until both directions are quiet; returns the number delivered.
  int Pump(int limit = 200) {
    int n = 0;
    while ((!toA.empty() || !toB.empty()) && n < limit) {
      if (!toB.empty()) {
        auto m = toB.front();
        toB.pop_front();
        b.session->HandleEncoded(m.data(), m.size());
        ++n;
      }
      if (!toA.empty()) {
        auto m = toA.front();
        toA.pop_front();
        a.session->HandleEncoded(m.data(), m.size());
        ++n;
      }
    }
    return n;
  }
  std::deque<std::vector<uint8_t>> toA, toB;
  Side a, b;
};

}  // namespace

TEST_F(H245Pair, FullExchangeOpensAudioBothWaysWithTheFirstCommonCodec) {
  a.caps.AddAllCapabilities(0, 0, "GSM*{sw}");
  a.caps.AddAllCapabilities(0, 0, "MS-GSM{sw}");
  a.caps.AddAllUserInputCapabilities(0, 1);
  b.caps.AddAllCapabilities(0, 0, "MS-GSM{sw}");
  b.caps.AddAllCapabilities(0, 0, "G.711*");
  b.caps.AddAllUserInputCapabilities(0, 1);
  a.Make();
  b.Make();
  a.session->Start();
  b.session->Start();
  Pump();
  EXPECT_TRUE(a.session->IsMasterSlaveDetermined());
  EXPECT_TRUE(b.session->IsMasterSlaveDetermined());
  EXPECT_NE(a.session->IsMaster(), b.session->IsMaster());
  EXPECT_EQ(a.masterCalls, 1);
  EXPECT_EQ(b.masterCalls, 1);
  EXPECT_TRUE(a.session->IsLocalCapabilitiesAcknowledged());
  EXPECT_TRUE(b.session->IsLocalCapabilitiesAcknowledged());
  ASSERT_TRUE(a.session->HasRemoteCapabilities());
  EXPECT_NE(a.session->GetRemoteCapabilities().FindCapability("MS-GSM{sw}"), nullptr);
  EXPECT_NE(a.session->GetRemoteCapabilities().FindUserInput(UserInputCapability::SubType::SignalToneH245), nullptr);

  // A sends MS-GSM (its first codec that B knows) to B's RTP address; B receives it.
  const LogicalChannel* aTx = a.Opened(true);
  const LogicalChannel* bRx = b.Opened(false);
  ASSERT_NE(aTx, nullptr);
  ASSERT_NE(bRx, nullptr);
  EXPECT_EQ(aTx->capability->GetFormatName(), "MS-GSM{sw}");
  EXPECT_EQ(bRx->capability->GetFormatName(), "MS-GSM{sw}");
  EXPECT_EQ(aTx->mediaAddress, b.rtp);
  EXPECT_EQ(aTx->peerControlAddress, b.rtcp);
  EXPECT_EQ(bRx->peerControlAddress, a.rtcp);
  EXPECT_EQ(aTx->payloadType, bRx->payloadType);
  EXPECT_EQ(aTx->number, bRx->number);
  // B sends its first codec A knows: MS-GSM as well.
  ASSERT_NE(b.Opened(true), nullptr);
  EXPECT_EQ(b.Opened(true)->capability->GetFormatName(), "MS-GSM{sw}");
  EXPECT_EQ(b.Opened(true)->mediaAddress, a.rtp);
  EXPECT_TRUE(a.failures.empty());
  EXPECT_TRUE(b.failures.empty());
}

TEST_F(H245Pair, NoCommonCodecIsReported) {
  a.caps.AddAllCapabilities(0, 0, "GSM-06.10{sw}");
  b.caps.AddAllCapabilities(0, 0, "G.711-ALaw-64k{sw}");
  a.Make();
  b.Make();
  a.session->Start();
  b.session->Start();
  Pump();
  ASSERT_FALSE(a.failures.empty());
  EXPECT_EQ(a.failures[0], H245Session::Failure::NoCommonCapabilities);
  EXPECT_TRUE(a.opened.empty());
}

TEST_F(H245Pair, RejectedChannelFallsBackToTheNextCodec) {
  a.caps.AddAllCapabilities(0, 0, "GSM*");
  a.caps.AddAllCapabilities(0, 0, "G.711-ALaw-64k{sw}");
  a.Make();
  a.session->Start();
  // The peer: a capability set with both codecs, and an outranking master-slave request.
  h245::MultimediaSystemControlMessage tcs;
  auto& set = tcs.set_request().set_terminalCapabilitySet();
  set.sequenceNumber = 1;
  set.protocolIdentifier = per::ObjectId{0, 0, 8, 245, 0, 3};
  CapabilityTable peer;
  peer.AddAllCapabilities(0, 0, "*");
  peer.BuildPDU(set);
  a.session->HandleMessage(tcs);
  h245::MultimediaSystemControlMessage msd;
  msd.set_request().set_masterSlaveDetermination().terminalType = 190;
  a.session->HandleMessage(msd);
  h245::MultimediaSystemControlMessage ack;
  ack.set_response().set_masterSlaveDeterminationAck().decision.set_slave();
  a.session->HandleMessage(ack);
  ASSERT_EQ(a.sentNames.back(), "request openLogicalChannel");
  h245::MultimediaSystemControlMessage olc;
  ASSERT_TRUE(per::decode(olc, toB.back()));
  ASSERT_NE(olc.request().openLogicalChannel().forwardLogicalChannelParameters.dataType.audioData().if_gsmFullRate(), nullptr);
  h245::MultimediaSystemControlMessage rej;
  auto& r = rej.set_response().set_openLogicalChannelReject();
  r.forwardLogicalChannelNumber = olc.request().openLogicalChannel().forwardLogicalChannelNumber;
  r.cause.select(h245::OpenLogicalChannelReject_cause::e_dataTypeNotAvailable);
  a.session->HandleMessage(rej);
  ASSERT_EQ(a.sentNames.back(), "request openLogicalChannel");
  ASSERT_TRUE(per::decode(olc, toB.back()));
  EXPECT_NE(olc.request().openLogicalChannel().forwardLogicalChannelParameters.dataType.audioData().if_g711Alaw64k(), nullptr);
  // The second refusal leaves nothing to try.
  r.forwardLogicalChannelNumber = olc.request().openLogicalChannel().forwardLogicalChannelNumber;
  a.session->HandleMessage(rej);
  ASSERT_EQ(a.failures.size(), 1u);
  EXPECT_EQ(a.failures[0], H245Session::Failure::NoCommonCapabilities);
}

TEST_F(H245Pair, UserInputAsSignalOrAlphanumericByPeerCapabilities) {
  a.caps.AddAllCapabilities(0, 0, "GSM*");
  a.caps.AddAllUserInputCapabilities(0, 1);
  b.caps.AddAllCapabilities(0, 0, "GSM*");  // B announces no user input: A must use alphanumeric
  b.useStringCallback = true;
  a.Make();
  b.Make();
  a.session->Start();
  b.session->Start();
  Pump();
  ASSERT_TRUE(a.session->SendUserInputTone('5', 120));
  ASSERT_TRUE(b.session->SendUserInputTone('#', 90));
  EXPECT_FALSE(a.session->SendUserInputTone('x'));
  Pump();
  ASSERT_EQ(b.strings.size(), 1u);
  EXPECT_EQ(b.strings[0], "5");
  ASSERT_EQ(a.tones.size(), 1u);  // B knows A takes DTMF signals
  EXPECT_EQ(a.tones[0].first, '#');
  EXPECT_EQ(a.tones[0].second, 90u);
  EXPECT_EQ(b.sentNames.back(), "indication userInput");
}

TEST_F(H245Pair, CloseChannelEndSessionAndRoundTrip) {
  a.caps.AddAllCapabilities(0, 0, "G.711-uLaw-64k{sw}");
  b.caps.AddAllCapabilities(0, 0, "G.711-uLaw-64k{sw}");
  a.Make();
  b.Make();
  a.session->Start();
  b.session->Start();
  Pump();
  ASSERT_NE(a.Opened(true), nullptr);
  EXPECT_EQ(a.Opened(true)->capability->GetTxFramesInPacket(), 20u);
  unsigned n = a.Opened(true)->number;
  EXPECT_TRUE(a.session->CloseChannel(n, true));
  Pump();
  ASSERT_EQ(b.closed.size(), 1u);
  EXPECT_EQ(b.closed[0].number, n);
  EXPECT_FALSE(b.closed[0].transmit);
  // B asks A to close A's other... B's receive channels are gone; ask to close B's receive of
  // nothing: refused quietly.
  EXPECT_FALSE(b.session->CloseChannel(n, false));
  // Ask A (through B's receive channel) to close B's transmit... B requests A's channel close:
  unsigned bTx = b.Opened(true)->number;
  EXPECT_TRUE(a.session->CloseChannel(bTx, false));  // A asks B to close the channel A receives
  Pump();
  ASSERT_EQ(b.closed.size(), 2u);
  EXPECT_TRUE(b.closed[1].transmit);
  a.session->SendRoundTripDelayRequest();
  Pump();
  EXPECT_LT(a.rtd, 1000u);
  a.session->SendEndSession();
  Pump();
  EXPECT_TRUE(b.ended);
  EXPECT_TRUE(b.session->IsEnded());
  EXPECT_FALSE(a.session->SendUserInputTone('1'));
}

TEST_F(H245Pair, FastStartOpensBothDirectionsWithTheCallersFirstChoiceTheCalleeKnows) {
  a.caps.AddAllCapabilities(0, 0, "G.711-ALaw-64k{sw}");
  a.caps.AddAllCapabilities(0, 0, "GSM*");
  a.caps.AddAllCapabilities(0, 0, "MS-GSM{sw}");
  b.caps.AddAllCapabilities(0, 0, "MS-GSM{sw}");
  b.caps.AddAllCapabilities(0, 0, "GSM*");
  a.Make();
  b.Make();
  auto offer = a.session->BuildFastStartOffer();
  ASSERT_EQ(offer.size(), 6u);
  std::vector<std::string> answer;
  ASSERT_TRUE(b.session->AnswerFastStart(offer, answer));
  ASSERT_EQ(answer.size(), 2u);
  // The caller's order wins: GSM comes before MS-GSM in A's offer.
  ASSERT_NE(b.Opened(false), nullptr);
  ASSERT_NE(b.Opened(true), nullptr);
  EXPECT_EQ(b.Opened(false)->capability->GetFormatName(), "GSM-06.10{sw}");
  EXPECT_EQ(b.Opened(true)->capability->GetFormatName(), "GSM-06.10{sw}");
  EXPECT_EQ(b.Opened(true)->mediaAddress, a.rtp);
  EXPECT_EQ(b.Opened(true)->peerControlAddress, a.rtcp);
  ASSERT_TRUE(a.session->HandleFastStartAnswer(answer));
  ASSERT_NE(a.Opened(true), nullptr);
  ASSERT_NE(a.Opened(false), nullptr);
  EXPECT_EQ(a.Opened(true)->mediaAddress, b.rtp);
  EXPECT_EQ(a.Opened(true)->peerControlAddress, b.rtcp);
  EXPECT_EQ(a.Opened(false)->peerControlAddress, b.rtcp);
  EXPECT_EQ(a.Opened(true)->capability->GetFormatName(), "GSM-06.10{sw}");
  EXPECT_EQ(a.Opened(true)->number, b.Opened(false)->number);
  // H.245 afterwards does not open further channels.
  a.session->Start();
  b.session->Start();
  Pump();
  EXPECT_EQ(a.opened.size(), 2u);
  EXPECT_EQ(b.opened.size(), 2u);
  EXPECT_TRUE(a.session->FastStartActive());
}

TEST_F(H245Pair, CallerThatIgnoresTheFastStartAnswerGetsOurChannelThroughH245) {
  // As an established caller that matched none of the answered channels: it opens its own
  // transmit channel through H.245; the callee must stop using the answered channels and open
  // its transmit channel through H.245 as well.
  a.caps.AddAllCapabilities(0, 0, "GSM*");
  b.caps.AddAllCapabilities(0, 0, "GSM*");
  a.Make();
  b.Make();
  auto offer = a.session->BuildFastStartOffer();
  std::vector<std::string> answer;
  ASSERT_TRUE(b.session->AnswerFastStart(offer, answer));
  ASSERT_EQ(b.opened.size(), 2u);
  const unsigned fastTx = b.Opened(true)->number;
  EXPECT_EQ(fastTx, 101u);
  a.session->FastStartDeclined();  // the answer is not taken
  a.session->Start();
  b.session->Start();
  Pump();
  EXPECT_FALSE(b.session->FastStartActive());
  ASSERT_EQ(b.closed.size(), 2u);  // both answered channels
  // B's transmit channel now opened through H.245, to the address A acknowledged.
  std::vector<LogicalChannel> bTx;
  for (const auto& ch : b.opened)
    if (ch.transmit) bTx.push_back(ch);
  ASSERT_EQ(bTx.size(), 2u);
  EXPECT_NE(bTx[1].number, fastTx);
  EXPECT_EQ(bTx[1].mediaAddress, a.rtp);
  ASSERT_NE(a.Opened(false), nullptr);
  EXPECT_EQ(a.Opened(false)->number, bTx[1].number);
  ASSERT_NE(a.Opened(true), nullptr);  // and A's own channel reached B
  const LogicalChannel* bRx = nullptr;
  for (const auto& ch : b.opened)
    if (!ch.transmit) bRx = &ch;  // the last one
  ASSERT_NE(bRx, nullptr);
  EXPECT_EQ(bRx->number, a.Opened(true)->number);
  EXPECT_TRUE(b.failures.empty());
}

TEST_F(H245Pair, PendingFastStartHoldsBackChannelsUntilDeclined) {
  a.caps.AddAllCapabilities(0, 0, "GSM*");
  b.caps.AddAllCapabilities(0, 0, "GSM*");
  a.Make();
  b.Make();
  ASSERT_FALSE(a.session->BuildFastStartOffer().empty());
  a.session->Start();
  b.session->Start();
  Pump();
  EXPECT_EQ(a.Opened(true), nullptr);  // the offer is still out
  ASSERT_NE(b.Opened(true), nullptr);  // B offered nothing and opens at once
  a.session->FastStartDeclined();
  Pump();
  ASSERT_NE(a.Opened(true), nullptr);
  EXPECT_EQ(a.Opened(true)->mediaAddress, b.rtp);
}

TEST_F(H245Pair, FastStartWithNothingInCommonOrGarbageIsDeclined) {
  a.caps.AddAllCapabilities(0, 0, "G.711-ALaw-64k{sw}");
  b.caps.AddAllCapabilities(0, 0, "GSM*");
  a.Make();
  b.Make();
  auto offer = a.session->BuildFastStartOffer();
  offer.push_back(std::string("\xff\x00garbage", 9));
  std::vector<std::string> answer;
  EXPECT_FALSE(b.session->AnswerFastStart(offer, answer));
  EXPECT_TRUE(answer.empty());
  EXPECT_FALSE(a.session->HandleFastStartAnswer({std::string("junk")}));
}

TEST_F(H245Pair, IncomingChannelsForUnknownCodecsOrBidirectionalAreRejected) {
  a.caps.AddAllCapabilities(0, 0, "GSM*");
  a.Make();
  h245::MultimediaSystemControlMessage m;
  auto& olc = m.set_request().set_openLogicalChannel();
  olc.forwardLogicalChannelNumber = 7;
  olc.forwardLogicalChannelParameters.dataType.set_audioData().set_g711Alaw64k() = 20;
  olc.forwardLogicalChannelParameters.multiplexParameters.set_h2250LogicalChannelParameters().sessionID = 1;
  a.session->HandleMessage(m);
  ASSERT_EQ(a.sentNames.size(), 1u);
  EXPECT_EQ(a.sentNames[0], "response openLogicalChannelReject");
  // An unknown request gets FunctionNotUnderstood.
  h245::MultimediaSystemControlMessage rm;
  rm.set_request().set_maintenanceLoopRequest().type.set_systemLoop();
  EXPECT_FALSE(a.session->HandleMessage(rm));
  EXPECT_EQ(a.sentNames.back(), "indication functionNotUnderstood");
  // Garbage bytes are refused without harm.
  uint8_t junk[] = {0xff, 0xff, 0xff};
  EXPECT_FALSE(a.session->HandleEncoded(junk, sizeof junk));
}

TEST_F(H245Pair, UnansweredProceduresTimeOut) {
  a.caps.AddAllCapabilities(0, 0, "GSM*");
  H245Session::Options opt;
  opt.responseTimeout = std::chrono::milliseconds(100);
  a.Make(opt);
  a.session->Start();
  toB.clear();  // the peer never answers
  a.session->Tick(H245Session::Clock::now() + std::chrono::seconds(1));
  ASSERT_EQ(a.failures.size(), 2u);
  EXPECT_EQ(a.failures[0], H245Session::Failure::CapabilityExchange);
  EXPECT_EQ(a.failures[1], H245Session::Failure::MasterSlave);
}

// The signalling thread sleeps until NextDeadline: a timer is armed exactly while an answer
// is awaited, runs out at the answer time, and none is left once everything was answered.
TEST_F(H245Pair, NextDeadlineFollowsTheAwaitedAnswers) {
  a.caps.AddAllCapabilities(0, 0, "GSM*");
  b.caps.AddAllCapabilities(0, 0, "GSM*");
  H245Session::Options opt;
  opt.responseTimeout = std::chrono::milliseconds(4000);
  a.Make(opt);
  b.Make();
  EXPECT_FALSE(a.session->NextDeadline().has_value());
  const auto before = H245Session::Clock::now();
  a.session->Start();
  auto next = a.session->NextDeadline();
  ASSERT_TRUE(next.has_value());
  EXPECT_GE(*next, before + opt.responseTimeout);
  EXPECT_LE(*next, H245Session::Clock::now() + opt.responseTimeout);
  b.session->Start();
  Pump();
  ASSERT_NE(a.Opened(true), nullptr);
  EXPECT_FALSE(a.session->NextDeadline().has_value());
  EXPECT_FALSE(b.session->NextDeadline().has_value());
  // A round-trip request arms a timer until its answer comes.
  a.session->SendRoundTripDelayRequest();
  EXPECT_TRUE(a.session->NextDeadline().has_value());
  Pump();
  EXPECT_FALSE(a.session->NextDeadline().has_value());
  // A channel proposal waits for its acknowledgement.
  a.session->CloseChannel(a.Opened(true)->number, true);
  Pump();
  a.session->OpenTransmitChannel();
  EXPECT_TRUE(a.session->NextDeadline().has_value());
  Pump();
  EXPECT_FALSE(a.session->NextDeadline().has_value());
}

TEST(H245MasterSlave, HigherTerminalTypeBecomesMaster) {
  std::deque<std::vector<uint8_t>> out;
  CapabilityTable caps;
  caps.AddAllCapabilities(0, 0, "GSM*");
  std::vector<h245::MultimediaSystemControlMessage> sent;
  H245Session::Callbacks cb;
  cb.send = [&](const h245::MultimediaSystemControlMessage& m) { sent.push_back(m); };
  H245Session s(caps, cb);
  h245::MultimediaSystemControlMessage m;
  auto& msd = m.set_request().set_masterSlaveDetermination();
  msd.terminalType = 190;  // an MCU outranks a terminal
  msd.statusDeterminationNumber = 5;
  s.HandleMessage(m);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].response().is_masterSlaveDeterminationAck());
  EXPECT_TRUE(sent[0].response().masterSlaveDeterminationAck().decision.is_master());  // the peer is master
  h245::MultimediaSystemControlMessage ack;
  ack.set_response().set_masterSlaveDeterminationAck().decision.set_slave();
  s.HandleMessage(ack);
  EXPECT_TRUE(s.IsMasterSlaveDetermined());
  EXPECT_FALSE(s.IsMaster());
}
