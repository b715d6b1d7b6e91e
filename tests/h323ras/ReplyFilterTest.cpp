// The client against a scripted gatekeeper: replies from other addresses, with other
// sequence numbers or malformed are ignored; a reply with a wrong H.235 token is refused.

#include <gtest/gtest.h>

#include <future>

#include "RasTestSupport.h"
#include "h323/h225/Aliases.h"
#include "h323/h235/H235AuthProcedure1.h"
#include "h323/per/Codec.h"
#include "h323/ras/RasPDU.h"

using namespace h323;
using namespace testing_h323;

namespace {

// A gatekeeper socket driven by the test.
struct ScriptedGatekeeper {
  UdpSocket socket;
  UdpSocket foreign;
  IpAddress clientIp;
  uint16_t clientPort = 0;

  ScriptedGatekeeper() {
    EXPECT_TRUE(socket.Open(IpAddress::Loopback(), 0));
    EXPECT_TRUE(foreign.Open(IpAddress::Loopback(), 0));
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(socket.LocalPort()); }

  // The next request from the client.
  bool Receive(h225::RasMessage& msg, std::vector<uint8_t>* raw = nullptr) {
    std::vector<uint8_t> data;
    if (socket.ReadFrom(data, clientIp, clientPort, 3000) != UdpSocket::ReadResult::Data) return false;
    if (raw) *raw = data;
    return per::decode(msg, data);
  }
  void SendBytes(const std::vector<uint8_t>& data, bool fromForeign = false) {
    (fromForeign ? foreign : socket).SendTo(data.data(), data.size(), clientIp, clientPort);
  }
  void Send(const h225::RasMessage& msg, bool fromForeign = false) { SendBytes(per::encode(msg), fromForeign); }
};

h225::RasMessage Gcf(int64_t seq, const std::string& id, uint16_t rasPort) {
  h225::RasMessage m;
  auto& gcf = m.set_gatekeeperConfirm();
  gcf.requestSeqNum = seq;
  gcf.protocolIdentifier = H225ProtocolID();
  gcf.gatekeeperIdentifier = StringToIdentifier(id);
  SetTransportAddressPDU(gcf.rasAddress, IpAddress::Loopback(), rasPort);
  return m;
}

h225::RasMessage Rcf(int64_t seq, const std::string& id) {
  h225::RasMessage m;
  auto& rcf = m.set_registrationConfirm();
  rcf.requestSeqNum = seq;
  rcf.protocolIdentifier = H225ProtocolID();
  rcf.gatekeeperIdentifier = StringToIdentifier(id);
  rcf.endpointIdentifier = StringToIdentifier("E1");
  rcf.timeToLive = 300;
  return m;
}

}  // namespace

TEST(ReplyFilter, ForeignWrongSequenceAndMalformedRepliesAreIgnored) {
  ScriptedGatekeeper gk;
  RecordingEndPoint ep;
  ep.SetLocalUserName("777100001");
  auto result = std::async(std::launch::async, [&] { return ep.UseGatekeeper(gk.Address()); });

  h225::RasMessage grq;
  ASSERT_TRUE(gk.Receive(grq));
  ASSERT_TRUE(grq.is_gatekeeperRequest());
  int64_t seq = grq.gatekeeperRequest().requestSeqNum;
  uint16_t port = gk.socket.LocalPort();
  gk.Send(Gcf(seq, "Foreign", port), true);                   // not from the gatekeeper
  gk.Send(Gcf(seq + 1, "WrongSeq", port));                    // answers no request
  gk.SendBytes({0xff, 0x00, 0x13, 0x37});                     // malformed
  gk.SendBytes({});                                           // empty
  gk.Send(Rcf(seq, "WrongKind"));                             // answers another kind
  gk.Send(Gcf(seq, "Right", port));

  h225::RasMessage rrq;
  ASSERT_TRUE(gk.Receive(rrq));
  ASSERT_TRUE(rrq.is_registrationRequest());
  const auto& r = rrq.registrationRequest();
  ASSERT_TRUE(r.gatekeeperIdentifier.present);
  EXPECT_EQ(IdentifierToString(*r.gatekeeperIdentifier), "Right");
  EXPECT_TRUE(r.discoveryComplete);
  ASSERT_TRUE(r.terminalAlias.present);
  EXPECT_TRUE(r.terminalAlias->at(0).is_dialedDigits());
  ASSERT_EQ(r.callSignalAddress.size(), 1u);
  EXPECT_EQ(H323TransportAddress(r.callSignalAddress[0]), ep.GetListenerAddresses()[0]);
  EXPECT_FALSE(r.keepAlive && *r.keepAlive);
  gk.Send(Rcf(r.requestSeqNum, "Right"));
  EXPECT_TRUE(result.get());
  EXPECT_EQ(ep.GetGatekeeper()->GetEndpointIdentifier(), "E1");

  // An unregistration request from elsewhere is not obeyed.
  h225::RasMessage urq;
  auto& u = urq.set_unregistrationRequest();
  u.requestSeqNum = 77;
  gk.Send(urq, true);
  EXPECT_FALSE(ep.WaitEvent("unregistered", 300));
  EXPECT_TRUE(ep.IsRegisteredWithGatekeeper());
}

TEST(ReplyFilter, GatekeeperTokenIsChecked) {
  struct Case {
    const char* gkPassword;
    bool accepted;
  } cases[] = {{"secret1", true}, {"other", false}};
  for (const auto& c : cases) {
    ScriptedGatekeeper gk;
    RecordingEndPoint ep;
    ep.SetLocalUserName("777100001");
    ep.SetGatekeeperPassword("secret1");
    auto result = std::async(std::launch::async, [&] { return ep.UseGatekeeper(gk.Address()); });
    h225::RasMessage grq;
    ASSERT_TRUE(gk.Receive(grq));
    gk.Send(Gcf(grq.gatekeeperRequest().requestSeqNum, "GK", gk.socket.LocalPort()));
    h225::RasMessage rrq;
    std::vector<uint8_t> raw;
    ASSERT_TRUE(gk.Receive(rrq, &raw));
    // The request carries the MD5 hash and the CAT token.
    const auto& r = rrq.registrationRequest();
    ASSERT_TRUE(r.cryptoTokens.present && r.tokens.present);
    EXPECT_TRUE(r.cryptoTokens->at(0).is_cryptoEPPwdHash());
    h225::RasMessage rcf = Rcf(r.requestSeqNum, "GK");
    H235AuthProcedure1 signer;
    signer.SetPassword(c.gkPassword);
    signer.PrepareTokens(rcf, "GK", "777100001");
    std::vector<uint8_t> out = per::encode(rcf);
    signer.Finalise(out);
    gk.SendBytes(out);
    EXPECT_EQ(result.get(), c.accepted) << c.gkPassword;
    if (!c.accepted) {
      EXPECT_EQ(ep.GetGatekeeper()->GetRegistrationFailReason(), unsigned(H323Gatekeeper::SecurityDenied));
    }
  }
}

TEST(Aliases, DigitsMakeDialedDigitsOtherwiseH323Id) {
  struct Case {
    const char* name;
    bool digits;
  } cases[] = {{"777100001", true}, {"*77#1,2", true}, {"alice", false}, {"+4930", false}, {"12 34", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsDialedDigits(c.name), c.digits) << c.name;
    h225::AliasAddress a = MakeAliasAddress(c.name);
    EXPECT_EQ(a.is_dialedDigits(), c.digits) << c.name;
    EXPECT_EQ(AliasToString(a), c.name);
  }
}
