// TPKT framing on byte streams.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "h323/tpkt/FdStream.h"
#include "h323/tpkt/Tpkt.h"

#include <sys/socket.h>
#include <unistd.h>

using namespace h323;
using h323test::hex;
using h323test::hexOf;

TEST(Tpkt, FramesPayloadInOneWrite) {
  tpkt::MemoryStream s;
  ASSERT_TRUE(tpkt::writeFrame(s, {0x08, 0x02}));
  EXPECT_EQ(hexOf(s.written()), "03 00 00 06 08 02");
  EXPECT_EQ(s.writes(), 1u);
  EXPECT_EQ(hexOf(tpkt::frame({})), "03 00 00 04");
  std::vector<uint8_t> big(tpkt::kMaxPayload + 1);
  EXPECT_TRUE(tpkt::frame(big).empty());
  EXPECT_FALSE(tpkt::writeFrame(s, big));
  big.pop_back();
  EXPECT_EQ(tpkt::frame(big).size(), 65535u);
}

TEST(Tpkt, ReadsFramesAndReportsBadHeaders) {
  struct Case {
    const char* stream;
    std::vector<tpkt::ReadStatus> statuses;
    std::vector<std::string> payloads;
  } cases[] = {
      {"03 00 00 06 aa bb 03 00 00 04", {tpkt::ReadStatus::Ok, tpkt::ReadStatus::Ok, tpkt::ReadStatus::Closed},
       {"aa bb", "", ""}},
      // a header with another version is consumed whole; the next header is read afresh
      {"16 03 01 00 03 00 00 05 cc", {tpkt::ReadStatus::BadVersion, tpkt::ReadStatus::Ok}, {"", "cc"}},
      {"03 00 00 03 ff", {tpkt::ReadStatus::BadLength}, {""}},
      {"03 00 00 00", {tpkt::ReadStatus::BadLength}, {""}},
      {"03 00 00 09 01 02", {tpkt::ReadStatus::Truncated}, {""}},
      {"03 00", {tpkt::ReadStatus::Closed}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    tpkt::MemoryStream s(hex(c.stream));
    for (size_t i = 0; i < c.statuses.size(); ++i) {
      std::vector<uint8_t> payload{0xee};
      EXPECT_EQ(tpkt::readFrame(s, payload), c.statuses[i]) << i;
      EXPECT_EQ(hexOf(payload), c.payloads[i]) << i;
    }
  }
}

TEST(Tpkt, FrameReaderJoinsPieces) {
  std::vector<uint8_t> stream = hex("03 00 00 07 01 02 03 03 00 00 05 04");
  tpkt::FrameReader r;
  std::vector<std::string> got;
  for (uint8_t b : stream) {
    r.feed(&b, 1);
    std::vector<uint8_t> payload;
    while (r.next(payload) == tpkt::FrameReader::Status::Frame) got.push_back(hexOf(payload));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"01 02 03", "04"}));
  EXPECT_EQ(r.pending(), 0u);
}

TEST(Tpkt, FrameReaderStopsOnBadHeader) {
  tpkt::FrameReader r;
  std::vector<uint8_t> bad = hex("03 00 00 02 03 00 00 05 04");
  r.feed(bad.data(), bad.size());
  std::vector<uint8_t> payload;
  std::string err;
  EXPECT_EQ(r.next(payload, &err), tpkt::FrameReader::Status::Error);
  EXPECT_NE(err.find("below 4"), std::string::npos);
  EXPECT_EQ(r.next(payload, &err), tpkt::FrameReader::Status::Error);
  tpkt::FrameReader v;
  std::vector<uint8_t> other = hex("04 00 00 05 01");
  v.feed(other.data(), other.size());
  EXPECT_EQ(v.next(payload, &err), tpkt::FrameReader::Status::Error);
  EXPECT_NE(err.find("version"), std::string::npos);
}

TEST(Tpkt, FramesCrossAConnectedSocket) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  tpkt::FdStream a(fds[0]), b(fds[1]);
  std::vector<uint8_t> big(3000, 0x5a);
  ASSERT_TRUE(tpkt::writeFrame(a, {0x08, 0x02, 0x00, 0x01}));
  ASSERT_TRUE(tpkt::writeFrame(a, big));
  std::vector<uint8_t> payload;
  ASSERT_EQ(tpkt::readFrame(b, payload), tpkt::ReadStatus::Ok);
  EXPECT_EQ(hexOf(payload), "08 02 00 01");
  ASSERT_EQ(tpkt::readFrame(b, payload), tpkt::ReadStatus::Ok);
  EXPECT_EQ(payload, big);
  uint8_t half[] = {0x03, 0x00, 0x00, 0x10, 0x01};
  ASSERT_TRUE(a.writeAll(half, sizeof half));
  ::close(fds[0]);
  EXPECT_EQ(tpkt::readFrame(b, payload), tpkt::ReadStatus::Truncated);
  EXPECT_EQ(tpkt::readFrame(b, payload), tpkt::ReadStatus::Closed);
  EXPECT_FALSE(b.writeAll(half, sizeof half));  // peer gone: an error, not SIGPIPE
  ::close(fds[1]);
}
