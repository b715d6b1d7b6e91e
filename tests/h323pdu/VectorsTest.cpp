// Messages captured from another H.323 stack decode and re-encode to the same octets.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "h323/asn/h225.h"
#include "h323/asn/h245.h"
#include "h323/per/Codec.h"
#include "h323/per/Printer.h"
#include "h323/q931/Q931Message.h"

using namespace h323;
using h323test::fixture;

namespace {

template <class T>
void expectRoundTrip(const std::vector<uint8_t>& data, T& value) {
  std::string err;
  size_t used = 0;
  ASSERT_TRUE(per::decode(value, data, &err, &used)) << err;
  EXPECT_EQ(used, data.size());
  std::vector<uint8_t> out;
  ASSERT_TRUE(per::encode(value, out, &err)) << err;
  EXPECT_EQ(h323test::hexOf(out), h323test::hexOf(data));
}

}  // namespace

TEST(H323Vectors, RegistrationRequestsRoundTrip) {
  for (const char* name : {"rrq-md5.bin", "rrq-h2351.bin"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> data = fixture(name);
    ASSERT_FALSE(data.empty());
    h225::RasMessage msg;
    expectRoundTrip(data, msg);
    ASSERT_TRUE(msg.is_registrationRequest());
    const h225::RegistrationRequest& rrq = msg.registrationRequest();
    ASSERT_TRUE(rrq.terminalAlias);
    ASSERT_EQ(rrq.terminalAlias->size(), 1u);
    ASSERT_TRUE((*rrq.terminalAlias)[0].is_dialedDigits());
    EXPECT_EQ((*rrq.terminalAlias)[0].dialedDigits(), "777100001");
    EXPECT_EQ(*rrq.gatekeeperIdentifier, u"TestGK");
    EXPECT_EQ(rrq.protocolIdentifier.str(), "0.0.8.2250.0.7");
    ASSERT_TRUE(rrq.cryptoTokens);
    ASSERT_EQ(rrq.cryptoTokens->size(), 1u);
  }
}

TEST(H323Vectors, PasswordHashTokenFields) {
  h225::RasMessage msg;
  ASSERT_TRUE(per::decode(msg, fixture("rrq-md5.bin")));
  const h225::CryptoH323Token& tok = (*msg.registrationRequest().cryptoTokens)[0];
  ASSERT_TRUE(tok.is_cryptoEPPwdHash());
  const auto& hash = tok.cryptoEPPwdHash();
  EXPECT_EQ(hash.alias.dialedDigits(), "777100001");
  EXPECT_EQ(hash.token.algorithmOID.str(), "1.2.840.113549.2.5");
  EXPECT_EQ(hash.token.hash.bits, 128u);
}

TEST(H323Vectors, NestedHashedTokenFields) {
  h225::RasMessage msg;
  ASSERT_TRUE(per::decode(msg, fixture("rrq-h2351.bin")));
  const h225::CryptoH323Token& tok = (*msg.registrationRequest().cryptoTokens)[0];
  ASSERT_TRUE(tok.is_nestedcryptoToken());
  const h235::CryptoToken& nested = tok.nestedcryptoToken();
  ASSERT_TRUE(nested.is_cryptoHashedToken());
  EXPECT_EQ(nested.cryptoHashedToken().tokenOID.str(), "0.0.8.235.0.2.1");
  EXPECT_EQ(nested.cryptoHashedToken().hashedVals.tokenOID.str(), "0.0.8.235.0.2.5");
  EXPECT_EQ(*nested.cryptoHashedToken().hashedVals.generalID, u"TestGK");
  EXPECT_EQ(nested.cryptoHashedToken().token.algorithmOID.str(), "0.0.8.235.0.2.6");
  EXPECT_EQ(nested.cryptoHashedToken().token.hash.bits, 96u);
}

TEST(H323Vectors, SetupAndConnectRoundTripThroughQ931AndUuie) {
  for (const char* name : {"setup.bin", "connect.bin"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> data = fixture(name);
    q931::Message msg;
    std::string err;
    ASSERT_TRUE(msg.decode(data, &err)) << err;
    EXPECT_EQ(msg.encode(), data);
    ASSERT_EQ(msg.userUserProtocol(), q931::kUserUserProtocol);
    auto uu = msg.userUser();
    ASSERT_TRUE(uu);
    h225::H323_UserInformation ui;
    expectRoundTrip(*uu, ui);
    EXPECT_TRUE(ui.h323_uu_pdu.h245Tunneling && *ui.h323_uu_pdu.h245Tunneling);
  }
}

TEST(H323Vectors, SetupCarriesCallerAndTokens) {
  q931::Message msg;
  ASSERT_TRUE(msg.decode(fixture("setup.bin")));
  EXPECT_EQ(msg.type(), q931::MessageType::Setup);
  EXPECT_FALSE(msg.fromDestination());
  auto calling = msg.partyNumber(q931::ie::CallingPartyNumber);
  ASSERT_TRUE(calling);
  EXPECT_EQ(calling->digits, "777100002");
  h225::H323_UserInformation ui;
  ASSERT_TRUE(per::decode(ui, *msg.userUser()));
  ASSERT_TRUE(ui.h323_uu_pdu.h323_message_body.is_setup());
  const h225::Setup_UUIE& setup = ui.h323_uu_pdu.h323_message_body.setup();
  ASSERT_TRUE(setup.cryptoTokens);
  EXPECT_EQ(setup.cryptoTokens->size(), 2u);
  EXPECT_FALSE(setup.fastStart);
}

TEST(H323Vectors, ConnectTunnelsCapabilitiesAndMasterSlave) {
  q931::Message msg;
  ASSERT_TRUE(msg.decode(fixture("connect.bin")));
  EXPECT_TRUE(msg.fromDestination());
  h225::H323_UserInformation ui;
  ASSERT_TRUE(per::decode(ui, *msg.userUser()));
  ASSERT_TRUE(ui.h323_uu_pdu.h245Control);
  ASSERT_EQ(ui.h323_uu_pdu.h245Control->size(), 2u);
  std::vector<uint32_t> kinds;
  for (const std::string& s : *ui.h323_uu_pdu.h245Control) {
    std::vector<uint8_t> bytes(s.begin(), s.end());
    h245::MultimediaSystemControlMessage m;
    expectRoundTrip(bytes, m);
    ASSERT_TRUE(m.is_request());
    kinds.push_back(m.request().which());
  }
  EXPECT_EQ(kinds, (std::vector<uint32_t>{h245::RequestMessage::e_terminalCapabilitySet,
                                          h245::RequestMessage::e_masterSlaveDetermination}));
}

TEST(H323Vectors, TerminalCapabilitySetRoundTrips) {
  h245::MultimediaSystemControlMessage m;
  expectRoundTrip(fixture("h245-tcs.bin"), m);
  ASSERT_TRUE(m.is_request() && m.request().is_terminalCapabilitySet());
  const auto& tcs = m.request().terminalCapabilitySet();
  ASSERT_TRUE(tcs.capabilityTable);
  EXPECT_GT(tcs.capabilityTable->size(), 5u);
  std::string text = per::toText(m);
  EXPECT_NE(text.find("terminalCapabilitySet {"), std::string::npos);
  EXPECT_NE(text.find("capabilityTableEntryNumber = 1"), std::string::npos);
}

TEST(H323Vectors, CopiedValueEncodesTheSame) {
  std::vector<uint8_t> data = fixture("rrq-h2351.bin");
  h225::RasMessage msg;
  ASSERT_TRUE(per::decode(msg, data));
  h225::RasMessage copy = msg;
  h225::RasMessage moved = std::move(msg);
  EXPECT_EQ(per::encode(copy), data);
  EXPECT_EQ(per::encode(moved), data);
}
