// Q.931 messages as H.225.0 uses them.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "h323/q931/Q931Message.h"

using namespace h323;
using h323test::hex;
using h323test::hexOf;

TEST(Q931, BuildsTheNatAnnouncement) {
  // Information, call reference 0 from the originating side, Call State 9, Facility with the
  // endpoint identifier as one octet per character.
  q931::Message msg(q931::MessageType::Information, 0, false);
  msg.setElement(q931::ie::Facility, "EP01");
  msg.setCallState(9);
  EXPECT_EQ(hexOf(msg.encode()), "08 02 00 00 7b 14 01 09 1c 04 45 50 30 31");
}

TEST(Q931, ElementsStayInAscendingOrder) {
  q931::Message msg(q931::MessageType::Setup, 0x1234, false);
  msg.setUserUser({0x20, 0x01});
  msg.setPartyNumber(q931::ie::CalledPartyNumber, {0, 1, std::nullopt, 0, "42"});
  msg.setBearerSpeech();
  msg.setDisplay("A");
  std::vector<uint8_t> codes;
  for (const auto& e : msg.elements()) codes.push_back(e.code);
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x04, 0x28, 0x70, 0x7e}));
  EXPECT_EQ(hexOf(msg.encode()), "08 02 12 34 05 04 03 80 90 a2 28 01 41 70 03 81 34 32 7e 00 03 05 20 01");
}

TEST(Q931, CallReferenceFlagAndTypes) {
  q931::Message msg(q931::MessageType::Connect, 0x6470, true);
  std::vector<uint8_t> enc = msg.encode();
  EXPECT_EQ(hexOf(enc), "08 02 e4 70 07");
  q931::Message back;
  ASSERT_TRUE(back.decode(enc));
  EXPECT_TRUE(back.fromDestination());
  EXPECT_EQ(back.callReference(), 0x6470);
  EXPECT_EQ(back.typeName(), "Connect");
  const std::pair<q931::MessageType, const char*> names[] = {
      {q931::MessageType::Alerting, "Alerting"}, {q931::MessageType::CallProceeding, "CallProceeding"},
      {q931::MessageType::Progress, "Progress"}, {q931::MessageType::ReleaseComplete, "ReleaseComplete"},
      {q931::MessageType::Facility, "Facility"}, {q931::MessageType::Notify, "Notify"},
      {q931::MessageType::StatusEnquiry, "StatusEnquiry"}, {q931::MessageType::Information, "Information"},
      {q931::MessageType::Status, "Status"}};
  for (const auto& [type, name] : names) {
    q931::Message m(type, 1, false);
    q931::Message d;
    ASSERT_TRUE(d.decode(m.encode()));
    EXPECT_EQ(d.typeName(), name);
  }
}

TEST(Q931, TypedElementsReadBack) {
  q931::Message msg(q931::MessageType::ReleaseComplete, 7, false);
  msg.setCause({17, 1, 0, {}});
  msg.setCallState(10);
  msg.setKeypad("#5");
  msg.setSignal(0x40);
  msg.setPartyNumber(q931::ie::CallingPartyNumber, {1, 1, uint8_t{1}, 3, "4930123"});
  q931::Message back;
  ASSERT_TRUE(back.decode(msg.encode()));
  EXPECT_EQ(back.cause()->value, 17);
  EXPECT_EQ(back.cause()->location, 1);
  EXPECT_EQ(*back.callState(), 10);
  EXPECT_EQ(*back.keypad(), "#5");
  EXPECT_EQ(*back.signal(), 0x40);
  q931::PartyNumber calling = *back.partyNumber(q931::ie::CallingPartyNumber);
  EXPECT_EQ(calling.typeOfNumber, 1);
  EXPECT_EQ(calling.presentation, uint8_t{1});
  EXPECT_EQ(calling.screening, 3);
  EXPECT_EQ(calling.digits, "4930123");
  EXPECT_FALSE(back.display());
  EXPECT_FALSE(back.userUser());
}

TEST(Q931, UnknownElementsAreSkippedAndKept) {
  // Setup with a Progress Indicator (0x1e), an unknown element 0x5f, a single-octet Sending
  // Complete (0xa1) and a Display.
  std::vector<uint8_t> data = hex("08 02 00 01 05 1e 02 80 88 28 02 42 6f 5f 01 99 a1 7e 00 02 05 00");
  q931::Message msg;
  std::string err;
  ASSERT_TRUE(msg.decode(data, &err)) << err;
  EXPECT_EQ(*msg.display(), "Bo");
  EXPECT_EQ(msg.elements().size(), 5u);
  EXPECT_EQ(*msg.element(0x5f), "\x99");
  EXPECT_EQ(msg.userUserProtocol(), 5);
  EXPECT_EQ(msg.encode(), data);
}

TEST(Q931, MalformedMessagesAreRefused) {
  struct Case {
    const char* bytes;
    const char* error;
  } cases[] = {
      {"", "too short"},
      {"09 02 00 01 05", "discriminator"},
      {"08 03 00 01 02 05", "call reference"},
      {"08 12 00 01 05", "call reference"},  // spare bits of the length octet set
      {"08 02 00", "truncated call reference"},
      {"08 02 00 01 85", "message type"},
      {"08 02 00 01 05 28 05 41", "longer than the message"},
      {"08 02 00 01 05 28", "truncated element length"},
      {"08 02 00 01 05 7e 00", "User-user length"},
      {"08 02 00 01 05 7e 01 00 05", "longer than the message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    q931::Message msg;
    std::string err;
    EXPECT_FALSE(msg.decode(hex(c.bytes), &err));
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
  }
}
