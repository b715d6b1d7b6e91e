// Byte layouts of the records, text cuts and the Windows-1251 table.
#include <gtest/gtest.h>

#include <cstring>

#include "store/CallRecord.h"
#include "store/ContactRecord.h"
#include "store/Cp1251.h"
#include "store/GroupRecord.h"
#include "store/Utf8.h"

namespace {

std::string At(const std::uint8_t* bytes, std::size_t offset, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(bytes) + offset, n);
}

TEST(RecordLayout, ContactFieldsSitAtTheirOffsets) {
  store::ContactRecord c;
  c.SetH323Id("h");
  c.SetGroup("g");
  c.SetName("n");
  c.SetBirthDate(0x1122334455667788LL);
  c.SetEmail("e");
  c.SetHomePage("w");
  c.SetCompany("c");
  for (int k = 1; k <= 5; ++k) {
    c.SetPhone(k, std::string(1, char('0' + k)));
    c.SetPhoneLabel(k, std::string(1, char('a' + k)));
  }
  c.SetCity("C");
  c.SetState("S");
  c.SetCountry("K");
  c.SetTimeZone(-210);
  c.SetStreetAddress("A");
  c.SetNotes("N");
  const auto* b = c.bytes.data();
  const std::pair<std::size_t, const char*> texts[] = {
      {0, "h"}, {32, "g"}, {64, "n"}, {136, "e"}, {200, "w"}, {328, "c"},
      {456, "1"}, {488, "2"}, {520, "3"}, {552, "4"}, {584, "5"},
      {616, "b"}, {648, "c"}, {680, "d"}, {712, "e"}, {744, "f"},
      {776, "C"}, {808, "S"}, {840, "K"}, {876, "A"}, {1004, "N"}};
  for (const auto& [offset, text] : texts) {
    EXPECT_EQ(At(b, offset, 2), std::string(text) + '\0') << offset;
  }
  EXPECT_EQ(At(b, 128, 8), std::string("\x88\x77\x66\x55\x44\x33\x22\x11", 8));
  EXPECT_EQ(At(b, 872, 4), std::string("\x2E\xFF\xFF\xFF", 4));  // -210
  EXPECT_EQ(c.Phone(3), "3");
  EXPECT_EQ(c.PhoneLabel(5), "f");
  EXPECT_EQ(c.Phone(0), "");
  EXPECT_EQ(c.Phone(6), "");
  EXPECT_EQ(c.TimeZone(), -210);
}

TEST(RecordLayout, CallFieldsSitAtTheirOffsets) {
  store::CallRecord r;
  r.SetFlags(store::CallRecord::kIncoming | store::CallRecord::kFailed);
  r.SetDuration(0x01020304);
  r.SetEndReason(17);
  r.SetTime(-2);
  r.SetRemoteParty("party");
  r.SetMessageFile("msg.wav");
  const auto* b = r.bytes.data();
  EXPECT_EQ(At(b, 0, 4), std::string("\x03\0\0\0", 4));
  EXPECT_EQ(At(b, 4, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(At(b, 8, 4), std::string("\x11\0\0\0", 4));
  EXPECT_EQ(At(b, 12, 4), std::string("\xFE\xFF\xFF\xFF", 4));
  EXPECT_EQ(At(b, 16, 6), std::string("party\0", 6));
  EXPECT_EQ(At(b, 208, 8), std::string("msg.wav\0", 8));
  EXPECT_TRUE(r.Incoming());
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.Time(), -2);
}

TEST(RecordLayout, TextFieldsCutAtCharacterBoundaryAndZeroTheRest) {
  store::GroupRecord g;
  g.bytes.fill(0x7F);
  g.SetName("0123456789012345678901234567890123456789");
  EXPECT_EQ(g.Name(), "0123456789012345678901234567890");  // 31 bytes and the terminator
  EXPECT_EQ(g.bytes[31], 0);
  g.SetName("ab");
  for (std::size_t i = 2; i < 32; ++i) EXPECT_EQ(g.bytes[i], 0) << i;

  std::string cyr;
  for (int i = 0; i < 20; ++i) cyr += "я";  // 40 bytes
  std::string withX = "x";
  withX += cyr;
  g.SetName(withX);
  EXPECT_EQ(g.Name(), withX.substr(0, 31));  // 31 bytes end on a boundary
  g.SetName(cyr);
  EXPECT_EQ(g.Name(), cyr.substr(0, 30));  // the 16th letter would need bytes 30 and 31

  store::CallRecord r;
  r.SetRemoteParty(std::string(300, 'p'));
  EXPECT_EQ(r.RemoteParty().size(), 191u);
}

TEST(Utf8, CutNeverSplitsACharacter) {
  const std::string s = "a€b";  // € is 3 bytes
  EXPECT_EQ(store::CutUtf8(s, 5), s);
  EXPECT_EQ(store::CutUtf8(s, 4), "a€");
  EXPECT_EQ(store::CutUtf8(s, 3), "a");
  EXPECT_EQ(store::CutUtf8(s, 1), "a");
  EXPECT_EQ(store::CutUtf8(s, 0), "");
  EXPECT_EQ(store::CutUtf8("😀", 3), "");
}

TEST(Cp1251, TableSamples) {
  const std::pair<unsigned char, char32_t> samples[] = {
      {0x41, U'A'},      {0x80, U'\u0402'}, {0x88, U'\u20AC'}, {0x98, U'\u0098'},
      {0xA8, U'\u0401'}, {0xB8, U'\u0451'}, {0xB9, U'\u2116'}, {0xC0, U'\u0410'},
      {0xDF, U'\u042F'}, {0xE0, U'\u0430'}, {0xFF, U'\u044F'}, {0xA0, U'\u00A0'},
      {0x96, U'\u2013'}, {0xA5, U'\u0490'}, {0xB4, U'\u0491'}, {0x9F, U'\u045F'}};
  for (const auto& [byte, cp] : samples) EXPECT_EQ(store::Cp1251ToCodePoint(byte), cp) << int(byte);
  EXPECT_EQ(store::Cp1251ToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2, world \xB9" "5"), "Привет, world №5");
  EXPECT_EQ(store::Cp1251ToUtf8(""), "");
}

}  // namespace
