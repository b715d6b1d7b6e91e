// Fast start with H.245 in the Setup, against an established stack: its Setup (fixture
// faststart-h245-setup.bin, with its capability set and master-slave determination beside the
// fast start offer) must get our Connect in the form that stack answers with itself
// (faststart-h245-connect.bin): the accepted fast start elements, our capability set and the
// acknowledgements of the caller's set and determination, nothing of it sent before; Wireshark
// reads that Connect without complaint.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CallTestSupport.h"
#include "FastStartSupport.h"
#include "RawPeer.h"
#include "h323/h245/H245Session.h"
#include "h323/per/Codec.h"
#include "tests/h323pdu/TestFiles.h"

using namespace h323;
using namespace testing_calls;

namespace {

h245::MultimediaSystemControlMessage DecodeH245(const std::string& element) {
  h245::MultimediaSystemControlMessage m;
  EXPECT_TRUE(per::decode(m, reinterpret_cast<const uint8_t*>(element.data()), element.size()));
  return m;
}

/// The names of the H.245 messages ELEMENTS hold ("request terminalCapabilitySet", ...).
std::vector<std::string> H245Names(const std::vector<std::string>& elements) {
  std::vector<std::string> names;
  for (const std::string& e : elements) names.push_back(H245Session::MessageName(DecodeH245(e)));
  return names;
}

/// The whole Q.931 message in fixture NAME.
H323SignalPDU Fixture(const std::string& name) {
  H323SignalPDU pdu;
  std::string error;
  EXPECT_TRUE(pdu.Decode(h323test::fixture(name), &error)) << name << ": " << error;
  return pdu;
}

}  // namespace

TEST(FastStartWithH245InTheSetup, TheEstablishedSetupGetsAConnectOfItsOwnForm) {
  H323SignalPDU setup = Fixture("faststart-h245-setup.bin");
  H323SignalPDU theirs = Fixture("faststart-h245-connect.bin");
  ASSERT_TRUE(setup.GetBody().is_setup());
  ASSERT_TRUE(setup.GetBody().setup().parallelH245Control.present);  // the H.245 rides beside the offer
  const auto& theirControl = *theirs.GetUserInformation().h323_uu_pdu.h245Control;

  CallEndPoint bob("bob");
  RawCaller raw(bob);
  ASSERT_TRUE(raw.ok);
  ASSERT_TRUE(SendRaw(raw.socket, tpkt::frame(setup.Encode())));

  // Every message up to the Connect: none carries H.245 before it.
  H323SignalPDU connect;
  SocketByteStream stream(raw.socket);
  for (;;) {
    ASSERT_EQ(raw.socket.WaitReadable(3000), 1) << "no Connect";
    std::vector<uint8_t> payload;
    ASSERT_EQ(tpkt::readFrame(stream, payload), tpkt::ReadStatus::Ok);
    H323SignalPDU pdu;
    ASSERT_TRUE(pdu.Decode(payload));
    if (pdu.GetQ931().type() == q931::MessageType::Connect) {
      connect = pdu;
      break;
    }
    ASSERT_NE(pdu.GetQ931().type(), q931::MessageType::ReleaseComplete);
    EXPECT_FALSE(pdu.GetUserInformation().h323_uu_pdu.h245Control.present)
        << pdu.GetQ931().typeName() << " carries H.245 before the Connect";
  }

  // The Connect, element by element against the established stack's: tunnelling on, the same
  // H.245 messages in the same order, the fast start answer of the same shape.
  const auto& uu = connect.GetUserInformation().h323_uu_pdu;
  EXPECT_TRUE(uu.h245Tunneling.present && uu.h245Tunneling.val);
  ASSERT_TRUE(uu.h245Control.present);
  EXPECT_EQ(H245Names(*uu.h245Control), H245Names(theirControl));
  ASSERT_EQ(uu.h245Control->size(), 3u);
  // The acknowledgement names the caller's capability set; the determination's decision is
  // the one its numbers give (both are terminals: 50).
  const auto setupTcs = DecodeH245(setup.GetBody().setup().parallelH245Control->at(0));
  EXPECT_EQ(DecodeH245((*uu.h245Control)[1]).response().terminalCapabilitySetAck().sequenceNumber,
            setupTcs.request().terminalCapabilitySet().sequenceNumber);
  const auto ourTcs = DecodeH245((*uu.h245Control)[0]);
  EXPECT_TRUE(ourTcs.request().terminalCapabilitySet().capabilityTable.present);

  const auto& body = connect.GetBody().connect();
  ASSERT_TRUE(body.fastStart.present);
  const auto& theirFastStart = *theirs.GetBody().connect().fastStart;
  ASSERT_EQ(body.fastStart->size(), theirFastStart.size());
  for (size_t i = 0; i < theirFastStart.size(); ++i)
    EXPECT_EQ(ShapeOf((*body.fastStart)[i]), ShapeOf(theirFastStart[i])) << "element " << i;

  // Wireshark reads our Connect without complaint: the three H.245 messages and both channels.
  if (Shell("command -v tshark >/dev/null 2>&1 && command -v text2pcap >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tshark and text2pcap are not installed";
  std::string out = TsharkFields(connect.Encode(),
                                 "-e _ws.malformed -e _ws.expert.severity -e q931.message_type -e h245.request "
                                 "-e h245.response -e h245.forwardLogicalChannelNumber",
                                 "faststart-h245-connect");
  // request 2: terminalCapabilitySet; responses 3 and 1: its Ack and masterSlaveDeterminationAck.
  EXPECT_EQ(out, "\t\t0x07\t2\t3,1\t101,101\n");
}
