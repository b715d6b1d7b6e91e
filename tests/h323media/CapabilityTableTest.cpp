// Capability table: name patterns, descriptors, TerminalCapabilitySet round trips.
#include <gtest/gtest.h>

#include "h323/codecs/CapabilityTable.h"
#include "h323/codecs/G711Capability.h"
#include "h323/codecs/GsmCapability.h"
#include "h323/codecs/MsGsmCapability.h"
#include "h323/per/Codec.h"

using namespace h323;

TEST(CapabilityNames, PatternTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"GSM*{sw}", "GSM-06.10{sw}", true},      {"GSM*{sw}", "MS-GSM{sw}", false},
      {"MS-GSM{sw}", "MS-GSM{sw}", true},       {"*", "G.711-uLaw-64k{sw}", true},
      {"G.711*", "G.711-ALaw-64k{sw}", true},   {"G.723.1*{sw}", "GSM-06.10{sw}", false},
      {"iLBC-15k2{sw}", "GSM-06.10{sw}", false}, {"gsm-06.10", "GSM-06.10{sw}", true},
      {"GSM-06.10{hw}", "GSM-06.10{sw}", false}, {"*GSM*", "MS-GSM{sw}", true},
      {"", "GSM-06.10{sw}", false},             {"G.711-*-64k{sw}", "G.711-uLaw-64k{sw}", true},
  };
  for (auto& c : cases) EXPECT_EQ(MatchCapabilityName(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(CapabilityTable, ProgramListGivesIlbcThenG7231ThenGsmThenMsGsmAndUserInputInASecondSet) {
  CapabilityTable t;
  for (const char* p : {"iLBC-15k2{sw}", "iLBC-13k3{sw}", "G.723.1*{sw}", "GSM*{sw}", "MS-GSM{sw}"})
    t.AddAllCapabilities(0, 0, p);
  EXPECT_EQ(t.AddAllUserInputCapabilities(0, 1), 1);
  ASSERT_EQ(t.GetSize(), 10u);
  EXPECT_EQ(t[0].GetFormatName(), "iLBC-15k2{sw}");
  EXPECT_EQ(t[1].GetFormatName(), "iLBC-13k3{sw}");
  EXPECT_EQ(t[2].GetFormatName(), "G.723.1{sw}");
  EXPECT_EQ(t[3].GetFormatName(), "GSM-06.10{sw}");
  EXPECT_EQ(t[4].GetFormatName(), "MS-GSM{sw}");
  EXPECT_EQ(t[5].GetFormatName(), "UserInput/basicString");
  ASSERT_EQ(t.GetDescriptors().size(), 1u);
  ASSERT_EQ(t.GetDescriptors()[0].size(), 2u);
  EXPECT_EQ(t.GetDescriptors()[0][0], (std::vector<unsigned>{1, 2, 3, 4, 5}));
  EXPECT_EQ(t.GetDescriptors()[0][1].size(), 5u);
  // Adding again changes nothing; an unknown pattern adds nothing.
  EXPECT_EQ(t.AddAllCapabilities(0, 0, "GSM*"), -1);
  EXPECT_EQ(t.AddAllCapabilities(0, 0, "Speex*"), -1);
  EXPECT_EQ(t.GetSize(), 10u);
}

TEST(CapabilityTable, TerminalCapabilitySetRoundTripThroughPer) {
  CapabilityTable t;
  t.AddAllCapabilities(0, 0, "*");
  t.AddAllUserInputCapabilities(0, 1);
  h245::MultimediaSystemControlMessage m;
  auto& tcs = m.set_request().set_terminalCapabilitySet();
  tcs.sequenceNumber = 3;
  tcs.protocolIdentifier = per::ObjectId{0, 0, 8, 245, 0, 3};
  t.BuildPDU(tcs);
  std::vector<uint8_t> bytes;
  std::string err;
  ASSERT_TRUE(per::encode(m, bytes, &err)) << err;
  h245::MultimediaSystemControlMessage back;
  ASSERT_TRUE(per::decode(back, bytes, &err)) << err;
  CapabilityTable parsed;
  ASSERT_TRUE(parsed.ParsePDU(back.request().terminalCapabilitySet(), &err)) << err;
  ASSERT_EQ(parsed.GetSize(), t.GetSize());
  for (size_t i = 0; i < t.GetSize(); ++i) {
    EXPECT_EQ(parsed[i].GetFormatName(), t[i].GetFormatName());
    EXPECT_EQ(parsed[i].GetCapabilityNumber(), t[i].GetCapabilityNumber());
  }
  EXPECT_EQ(parsed.GetDescriptors(), t.GetDescriptors());
  EXPECT_EQ(parsed.UnknownEntries(), 0u);
  auto* gsm = dynamic_cast<const GsmCapability*>(parsed.FindCapability("GSM-06.10{sw}"));
  ASSERT_NE(gsm, nullptr);
  EXPECT_EQ(gsm->GetRxFramesInPacket(), 4u);
  auto* alaw = dynamic_cast<const G711Capability*>(parsed.FindCapability("G.711-ALaw-64k{sw}"));
  ASSERT_NE(alaw, nullptr);
  EXPECT_EQ(alaw->GetRxFramesInPacket(), 60u);
}

TEST(CapabilityTable, PeerSetWithUnknownEntriesAndBadDescriptors) {
  h245::TerminalCapabilitySet tcs;
  auto& table = tcs.capabilityTable.emplace();
  h245::CapabilityTableEntry e1;
  e1.capabilityTableEntryNumber = 10;
  e1.capability.emplace().set_receiveAudioCapability().set_g729() = 2;  // unknown to us
  table.push_back(e1);
  h245::CapabilityTableEntry e2;
  e2.capabilityTableEntryNumber = 11;
  MsGsmCapability().OnSendingPDU(e2.capability.emplace());
  table.push_back(e2);
  h245::CapabilityTableEntry e3;  // a non-standard capability of another maker
  e3.capabilityTableEntryNumber = 12;
  auto& ns = e3.capability.emplace().set_receiveAudioCapability().set_nonStandard();
  auto& h221 = ns.nonStandardIdentifier.set_h221NonStandard();
  h221.t35CountryCode = 181;
  h221.manufacturerCode = 21324;
  ns.data = std::string(40, '\x01');
  table.push_back(e3);
  h245::CapabilityDescriptor d;
  d.simultaneousCapabilities.emplace().push_back({10, 11, 12});
  tcs.capabilityDescriptors.emplace().push_back(d);
  CapabilityTable parsed;
  ASSERT_TRUE(parsed.ParsePDU(tcs));
  ASSERT_EQ(parsed.GetSize(), 1u);
  EXPECT_EQ(parsed[0].GetFormatName(), "MS-GSM{sw}");
  EXPECT_EQ(parsed.UnknownEntries(), 2u);
  EXPECT_EQ(parsed.GetDescriptors()[0][0], (std::vector<unsigned>{11}));
  // A descriptor naming an entry the table does not define is refused.
  (*tcs.capabilityDescriptors)[0].simultaneousCapabilities->at(0).push_back(99);
  std::string err;
  EXPECT_FALSE(parsed.ParsePDU(tcs, &err));
  EXPECT_NE(err.find("99"), std::string::npos);
}

TEST(Capability, G711FramesAreMillisecondsAndGsmUnitsAreBytes) {
  GsmCapability gsm(3, 2);
  h245::AudioCapability pdu;
  gsm.OnSendingAudioPDU(pdu, false);
  EXPECT_EQ(pdu.gsmFullRate().audioUnitSize, 99);
  gsm.OnSendingAudioPDU(pdu, true);
  EXPECT_EQ(pdu.gsmFullRate().audioUnitSize, 66);
  G711Capability ulaw(G711Codec::Law::ULaw);
  EXPECT_FALSE(ulaw.OnReceivedAudioPDU(pdu, false));
  h245::AudioCapability u;
  u.set_g711Ulaw64k() = 30;
  ASSERT_TRUE(ulaw.OnReceivedAudioPDU(u, true));
  EXPECT_EQ(ulaw.GetTxFramesInPacket(), 30u);
  G711Capability alaw(G711Codec::Law::ALaw);
  EXPECT_FALSE(alaw.OnReceivedAudioPDU(u, true));
  EXPECT_EQ(MsGsmCapability::NonStandardData().size(), 42u);
}
