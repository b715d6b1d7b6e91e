// Fast start against an established stack: its Setup's offer (tests/h323pdu/fixtures/
// faststart-setup.bin) must get an answer of the form that stack gives itself
// (faststart-connect.bin), which Wireshark reads; and a caller that ignores our answer and
// opens its transmit channel through H.245 must get ours through H.245 too, so that audio flows
// both ways — with fast start alone in the Setup, and with H.245 in the Setup as well.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <deque>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "CallTestSupport.h"
#include "FastStartSupport.h"
#include "RawPeer.h"
#include "h323/codecs/CapabilityTable.h"
#include "h323/h245/H245Session.h"
#include "h323/media/CallMedia.h"
#include "h323/per/Codec.h"
#include "tests/h323media/Signals.h"
#include "tests/h323pdu/TestFiles.h"

using namespace h323;
using namespace testing_calls;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(FastStartAnswer, TakesTheFormOfTheEstablishedStack) {
  CallEndPoint bob("bob");  // our capabilities, as calls copy them
  PortRange ports(0, 0);
  CallMedia media(ports, IpAddress::Loopback());
  H245Session::Callbacks cb;
  cb.send = [](const h245::MultimediaSystemControlMessage&) {};
  cb.localMediaAddress = [&](unsigned id, MediaAddress& rtp, MediaAddress& rtcp) { return media.LocalAddress(id, rtp, rtcp); };
  H245Session session(bob.GetCapabilities(), cb);
  std::vector<std::string> answer;
  ASSERT_TRUE(session.AnswerFastStart(FastStartOf("faststart-setup.bin"), answer));

  std::vector<std::string> theirs = FastStartOf("faststart-connect.bin");
  ASSERT_EQ(answer.size(), theirs.size());
  for (size_t i = 0; i < answer.size(); ++i) EXPECT_EQ(ShapeOf(answer[i]), ShapeOf(theirs[i])) << "element " << i;
  // Our channel (reverse): numbered 101, our RTCP address only; the caller's (forward): as
  // proposed, with our RTP and RTCP addresses.
  MediaAddress rtp, rtcp, got;
  ASSERT_TRUE(media.LocalAddress(1, rtp, rtcp));
  h245::OpenLogicalChannel ours = DecodeOlc(answer[0]), callers = DecodeOlc(answer[1]);
  EXPECT_EQ(ours.forwardLogicalChannelNumber, 101);
  ASSERT_TRUE(GetH245Address(*Params(ours, true)->mediaControlChannel, got));
  EXPECT_EQ(got.ToString(), rtcp.ToString());
  ASSERT_TRUE(GetH245Address(*Params(callers, false)->mediaChannel, got));
  EXPECT_EQ(got.ToString(), rtp.ToString());
  media.Close();

  // Wireshark reads a Connect carrying the answer without complaint.
  if (Shell("command -v tshark >/dev/null 2>&1 && command -v text2pcap >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tshark and text2pcap are not installed";
  H323SignalPDU connect;
  connect.BuildConnect(0x2018, kCallId, kConfId).fastStart = answer;
  std::vector<uint8_t> frame = tpkt::frame(connect.Encode());
  std::ostringstream dump;
  for (size_t i = 0; i < frame.size(); ++i) {
    char buf[24];
    if (i % 16 == 0) {
      std::snprintf(buf, sizeof buf, "%s%06zx", i ? "\n" : "", i);
      dump << buf;
    }
    std::snprintf(buf, sizeof buf, " %02x", frame[i]);
    dump << buf;
  }
  dump << "\n";
  fs::path dir = fs::temp_directory_path() / ("faststart-tshark-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "connect.txt") << dump.str();
  ASSERT_EQ(Shell("text2pcap -q -T 1720,1720 '" + (dir / "connect.txt").string() + "' '" +
                  (dir / "connect.pcap").string() + "' 2>&1"),
            0);
  std::string out;
  ASSERT_EQ(Shell("tshark -n -r '" + (dir / "connect.pcap").string() +
                      "' -T fields -E separator=/t -E occurrence=a -E aggregator=, -e _ws.malformed"
                      " -e _ws.expert.severity -e q931.message_type -e h245.forwardLogicalChannelNumber 2>/dev/null",
                  &out),
            0);
  fs::remove_all(dir);
  EXPECT_EQ(out, "\t\t0x07\t101,101\n");  // nothing malformed, no expert notes, Connect, both channels
}

namespace {

/// A caller of another make: it offers the established stack's fast start, ignores our
/// answer, and runs H.245 tunnelled in Facility messages with a session of its own, which
/// opens its transmit channel and takes the channel we open.
class IgnoringCaller {
 public:
  explicit IgnoringCaller(CallEndPoint& callee)
      : raw_(callee), ports_(static_cast<uint16_t>(46000 + (getpid() % 100) * 20), static_cast<uint16_t>(46000 + (getpid() % 100) * 20 + 19)),
        media_(ports_, IpAddress::Loopback()) {
    backend.capture->samples = mediatest::SpeechLike(16000, 697, 1633, 0.4);
    media_.SetExpectedPeer(IpAddress::Loopback());
    H245Session::Callbacks cb;
    cb.send = [this](const h245::MultimediaSystemControlMessage& m) {
      std::vector<uint8_t> bytes = per::encode(m);
      outbox_.emplace_back(bytes.begin(), bytes.end());
    };
    cb.localMediaAddress = [this](unsigned id, MediaAddress& rtp, MediaAddress& rtcp) {
      return media_.LocalAddress(id, rtp, rtcp);
    };
    cb.onChannelOpened = [this](const LogicalChannel& ch) {
      (ch.transmit ? transmitOpen_ : receiveOpen_) = true;
      media_.StartChannel(ch, [this](bool enc, unsigned size, Codec&) { return OpenSoundChannel(settings_, enc, size); });
    };
    cb.onChannelClosed = [this](const LogicalChannel& ch) { media_.StopChannel(ch); };
    CapabilityTable caps;
    caps.AddAllCapabilities(0, 0, "GSM*");
    caps.AddAllUserInputCapabilities(0, 1);
    session_ = std::make_unique<H245Session>(caps, cb);
  }
  ~IgnoringCaller() { media_.Close(); }

  /// Sends the Setup (with H.245 in it when H245INSETUP) and waits for the Connect.
  bool Call(bool h245InSetup) {
    if (!raw_.ok) return false;
    MediaAddress rtp, rtcp;
    if (!media_.LocalAddress(1, rtp, rtcp)) return false;
    H323SignalPDU setup = MakeSetup(kRef);
    setup.GetUserInformation().h323_uu_pdu.h323_message_body.setup().fastStart = OfferTo(rtp, rtcp);
    auto& uu = setup.GetUserInformation().h323_uu_pdu;
    uu.h245Tunneling = true;
    if (h245InSetup) {
      session_->Start();
      uu.h245Control = outbox_;
      outbox_.clear();
    }
    if (!Send(raw_.socket, setup)) return false;
    // H.245 may come in any answer before the Connect.
    for (;;) {
      H323SignalPDU pdu;
      if (!Read(pdu, 3000)) return false;
      Take(pdu);
      if (pdu.GetQ931().type() == q931::MessageType::Connect) {
        answered_ = pdu.GetBody().connect().fastStart.present;
        break;
      }
    }
    session_->Start();
    return true;
  }

  /// Carries H.245 both ways until both channels are open and then for RUNFOR more; false
  /// when the channels do not open within a generous time.
  bool Run(std::chrono::milliseconds runFor) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    std::chrono::steady_clock::time_point end{};
    for (;;) {
      auto now = std::chrono::steady_clock::now();
      if (end == std::chrono::steady_clock::time_point{} && transmitOpen_ && receiveOpen_) end = now + runFor;
      if (end != std::chrono::steady_clock::time_point{} && now >= end) return true;
      if (now >= deadline) return false;
      Flush();
      H323SignalPDU pdu;
      if (Read(pdu, 20)) Take(pdu);
      session_->Tick();
    }
  }

  void HangUp() {
    H323SignalPDU rc;
    rc.BuildReleaseComplete(kRef, false, kCallId, 16);
    Send(raw_.socket, rc);
  }

  std::vector<int16_t> Played() {
    std::lock_guard<std::mutex> lock(backend.playback->mutex);
    return backend.playback->samples;
  }
  bool Answered() const { return answered_; }
  bool ReceiveOpen() const { return receiveOpen_; }

  mediatest::FakeBackend backend;

 private:
  static constexpr uint16_t kRef = 0x0123;

  /// One message from the callee within TIMEOUTMS.
  bool Read(H323SignalPDU& pdu, int timeoutMs) {
    if (raw_.socket.WaitReadable(timeoutMs) != 1) return false;
    SocketByteStream stream(raw_.socket);
    std::vector<uint8_t> payload;
    return tpkt::readFrame(stream, payload) == tpkt::ReadStatus::Ok && pdu.Decode(payload);
  }
  void Take(const H323SignalPDU& pdu) {
    if (!pdu.HasUserInformation()) return;
    const auto& control = pdu.GetUserInformation().h323_uu_pdu.h245Control;
    if (!control) return;
    for (const std::string& m : *control)
      session_->HandleEncoded(reinterpret_cast<const uint8_t*>(m.data()), m.size());
  }
  void Flush() {
    if (outbox_.empty()) return;
    H323SignalPDU facility;
    facility.BuildFacility(kRef, false, kCallId);
    auto& uu = facility.GetUserInformation().h323_uu_pdu;
    uu.h245Tunneling = true;
    uu.h245Control = outbox_;
    outbox_.clear();
    Send(raw_.socket, facility);
  }

  RawCaller raw_;
  PortRange ports_;
  SoundChannelSettings settings_{&backend};
  CallMedia media_;
  std::unique_ptr<H245Session> session_;
  std::vector<std::string> outbox_;
  bool answered_ = false;
  bool transmitOpen_ = false, receiveOpen_ = false;
};

class FastStartIgnored : public ::testing::TestWithParam<bool> {};

TEST_P(FastStartIgnored, OurTransmitChannelOpensThroughH245AndAudioFlowsBothWays) {
  CallEndPoint bob("bob");
  bob.backend.capture->samples = mediatest::SpeechLike(16000, 440, 1170);
  IgnoringCaller caller(bob);
  ASSERT_TRUE(caller.Call(GetParam()));
  EXPECT_TRUE(caller.Answered());  // we did answer the fast start offer
  ASSERT_TRUE(caller.Run(1500ms)) << "the caller's channels did not both open";
  EXPECT_TRUE(caller.ReceiveOpen());
  std::vector<int16_t> atCaller = caller.Played();
  std::vector<int16_t> atBob;
  {
    std::lock_guard<std::mutex> lock(bob.backend.playback->mutex);
    atBob = bob.backend.playback->samples;
  }
  EXPECT_GT(mediatest::ShareFollowing(caller.backend.capture->samples, atBob, 3200, 0.7), 0.6);
  EXPECT_GT(mediatest::ShareFollowing(bob.backend.capture->samples, atCaller, 3200, 0.7), 0.6);
  caller.HangUp();
  EXPECT_EQ(bob.WaitCleared().reason, EndedByRemoteUser);
}

INSTANTIATE_TEST_SUITE_P(H245, FastStartIgnored, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "H245InTheSetup" : "FastStartOnlyInTheSetup");
                         });

}  // namespace

namespace {

// The fast-start channels an H.245 session over CAPS offers, with MEDIA's addresses.
std::vector<std::string> FastStartOffer(CapabilityTable& caps, CallMedia& media) {
  H245Session::Callbacks cb;
  cb.send = [](const h245::MultimediaSystemControlMessage&) {};
  cb.localMediaAddress = [&](unsigned id, MediaAddress& rtp, MediaAddress& rtcp) {
    return media.LocalAddress(id, rtp, rtcp);
  };
  H245Session session(caps, cb);
  return session.BuildFastStartOffer();
}

// A Setup with call reference CRV offering the fast-start channels OFFER, with the capability
// set of CAPS tunnelled.
std::vector<uint8_t> SetupOffering(uint16_t crv, const std::vector<std::string>& offer, CapabilityTable& caps) {
  H323SignalPDU setup;
  setup.BuildSetup(crv, kCallId, kConfId).fastStart = offer;
  h245::MultimediaSystemControlMessage m;
  auto& tcs = m.set_request().set_terminalCapabilitySet();
  tcs.sequenceNumber = 1;
  tcs.protocolIdentifier = per::ObjectId{0, 0, 8, 245, 0, 3};
  caps.BuildPDU(tcs);
  std::vector<uint8_t> tcsBytes = per::encode(m);
  setup.GetUserInformation().h323_uu_pdu.h245Tunneling = true;
  setup.GetUserInformation().h323_uu_pdu.h245Control =
      std::vector<std::string>{std::string(tcsBytes.begin(), tcsBytes.end())};
  return setup.Encode();
}


}  // namespace

TEST(IlbcOnTheWire, WiresharkReadsOurCapabilitiesAndChannels) {
  if (Shell("command -v tshark >/dev/null 2>&1 && command -v text2pcap >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tshark and text2pcap are not installed";
  // The program's capability list: both iLBC modes first, then GSM and MS-GSM.
  CapabilityTable caps;
  for (const char* p : {"iLBC-15k2{sw}", "iLBC-13k3{sw}", "G.723.1*{sw}", "GSM*{sw}", "MS-GSM{sw}"})
    caps.AddAllCapabilities(0, 0, p);
  caps.AddAllUserInputCapabilities(0, 1);
  PortRange ports(0, 0);
  CallMedia media(ports, IpAddress::Loopback());
  std::vector<std::string> offer = FastStartOffer(caps, media);
  ASSERT_EQ(offer.size(), 8u);  // four codecs, each to send and to receive

  std::string out = TsharkFields(SetupOffering(0x2019, offer, caps),
                                 "-e _ws.malformed -e _ws.expert.severity -e q931.message_type -e h245.t35CountryCode "
                                 "-e h245.manufacturerCode -e h245.dynamicRTPPayloadType -e h245.capabilityTableEntryNumber",
                                 "ilbc-setup");
  media.Close();
  // Nothing malformed and no expert notes; both iLBC capabilities (country 9, maker 61) and
  // MS-GSM (181, 21324) in each direction of the offer and in the set; iLBC on payload types
  // 98 and 97, MS-GSM on 96.
  EXPECT_EQ(out,
            "\t\t0x05\t9,9,181,9,9,181,9,9,181\t61,61,21324,61,61,21324,61,61,21324\t98,97,96,98,97,96\t"
            "1,2,3,4,5,6,7,8,9\n");
}

namespace {

/// An H.245 exchange without fast start and what tshark reads of it.
struct SlowStartCase {
  const char* name;
  std::vector<const char*> peerPatterns;  // the answering side's capability patterns
  std::string codec;                      // what both sides then send
  const char* countries;                  // tshark's fields: T.35 countries of both sides' messages
  const char* makers;                     // their manufacturer codes
  const char* payloadTypes;               // dynamic RTP payload types of the channels and Acks
};

class IlbcWithoutFastStart : public ::testing::TestWithParam<SlowStartCase> {};

// Two H.245 sessions back to back, without fast start: ours with the program's list, the
// peer's with the case's patterns. Both open their transmit channel through H.245; every
// message of each side, tunnelled in a Facility as a call carries it, must read cleanly in
// tshark with the iLBC capability (country 9, maker 61) in each OpenLogicalChannel.
TEST_P(IlbcWithoutFastStart, WiresharkReadsTheOpenLogicalChannels) {
  if (Shell("command -v tshark >/dev/null 2>&1 && command -v text2pcap >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tshark and text2pcap are not installed";
  const SlowStartCase c = GetParam();
  CapabilityTable ours, theirs;
  for (const char* p : {"iLBC-15k2{sw}", "iLBC-13k3{sw}", "G.723.1*{sw}", "GSM*{sw}", "MS-GSM{sw}"})
    ours.AddAllCapabilities(0, 0, p);
  ours.AddAllUserInputCapabilities(0, 1);
  for (const char* p : c.peerPatterns) theirs.AddAllCapabilities(0, 0, p);
  theirs.AddAllUserInputCapabilities(0, 1);

  PortRange ports(0, 0);
  CallMedia media(ports, IpAddress::Loopback());
  std::deque<std::pair<int, std::string>> wire;  // (receiving side, message)
  std::vector<std::string> sent[2];
  std::unique_ptr<H245Session> side[2];
  for (int s = 0; s < 2; ++s) {
    H245Session::Callbacks cb;
    cb.send = [&, s](const h245::MultimediaSystemControlMessage& m) {
      std::vector<uint8_t> bytes = per::encode(m);
      sent[s].emplace_back(bytes.begin(), bytes.end());
      wire.emplace_back(1 - s, sent[s].back());
    };
    cb.localMediaAddress = [&](unsigned id, MediaAddress& rtp, MediaAddress& rtcp) {
      return media.LocalAddress(id, rtp, rtcp);
    };
    side[s] = std::make_unique<H245Session>(s == 0 ? ours : theirs, cb);
  }
  side[0]->Start();
  side[1]->Start();
  for (int n = 0; n < 200 && !wire.empty(); ++n) {
    auto [to, m] = wire.front();
    wire.pop_front();
    side[to]->HandleEncoded(reinterpret_cast<const uint8_t*>(m.data()), m.size());
  }
  ASSERT_TRUE(wire.empty()) << "the exchange did not settle";
  for (int s = 0; s < 2; ++s) {
    int transmit = 0;
    for (const LogicalChannel& ch : side[s]->GetChannels()) {
      ASSERT_TRUE(ch.capability);
      EXPECT_EQ(ch.capability->GetFormatName(), c.codec) << "side " << s << " channel " << ch.number;
      transmit += ch.transmit ? 1 : 0;
    }
    EXPECT_EQ(transmit, 1) << "side " << s;
    EXPECT_EQ(side[s]->GetChannels().size(), 2u) << "side " << s;
  }
  media.Close();

  // Our messages, then the peer's, in one Facility (one tshark run).
  H323SignalPDU facility;
  facility.BuildFacility(0x2019, false, kCallId);
  auto& uu = facility.GetUserInformation().h323_uu_pdu;
  uu.h245Tunneling = true;
  std::vector<std::string> both = sent[0];
  both.insert(both.end(), sent[1].begin(), sent[1].end());
  uu.h245Control = both;
  std::string out = TsharkFields(facility.Encode(),
                                 "-e _ws.malformed -e _ws.expert.severity -e q931.message_type "
                                 "-e h245.openLogicalChannel_element -e h245.openLogicalChannelAck_element "
                                 "-e h245.t35CountryCode -e h245.manufacturerCode -e h245.dynamicRTPPayloadType",
                                 "ilbc-olc");
  // Nothing malformed and no expert notes; an OpenLogicalChannel and its Ack from each side;
  // the iLBC capabilities of both sets (and our MS-GSM), then each side's channel with the
  // iLBC capability on the mode's payload type in the channel and its Ack.
  EXPECT_EQ(out, std::string("\t\t0x62\t1,1\t1,1\t") + c.countries + "\t" + c.makers + "\t" + c.payloadTypes + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Both, IlbcWithoutFastStart,
    ::testing::Values(SlowStartCase{"BothModes", {"iLBC-15k2{sw}", "iLBC-13k3{sw}", "GSM*{sw}"}, "iLBC-15k2{sw}",
                                    "9,9,181,9,9,9,9", "61,61,21324,61,61,61,61", "98,98,98,98"},
                      SlowStartCase{"Only13k3", {"iLBC-13k3{sw}"}, "iLBC-13k3{sw}", "9,9,181,9,9,9",
                                    "61,61,21324,61,61,61", "97,97,97,97"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(G722OnTheWire, WiresharkReadsOurCapabilityAndChannels) {
  if (Shell("command -v tshark >/dev/null 2>&1 && command -v text2pcap >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tshark and text2pcap are not installed";
  CapabilityTable caps;
  for (const char* p : {"G.722*", "GSM*{sw}"}) caps.AddAllCapabilities(0, 0, p);
  caps.AddAllUserInputCapabilities(0, 1);
  PortRange ports(0, 0);
  CallMedia media(ports, IpAddress::Loopback());
  std::vector<std::string> offer = FastStartOffer(caps, media);
  ASSERT_EQ(offer.size(), 4u);  // two codecs, each to send and to receive

  std::string out = TsharkFields(SetupOffering(0x2022, offer, caps),
                                 "-e _ws.malformed -e _ws.expert.severity -e q931.message_type -e h245.g722_64k "
                                 "-e h245.audioUnitSize -e h245.capabilityTableEntryNumber",
                                 "g722-setup");
  media.Close();
  // Nothing malformed and no expert notes; G.722 at 64 kbit/s in both directions of the offer
  // (20 ms a packet sent, 60 ms taken) and in the set (60 ms taken), ahead of GSM.
  EXPECT_EQ(out, "\t\t0x05\t20,60,60\t33,132,132\t1,2,3,4,5,6,7\n");
}
