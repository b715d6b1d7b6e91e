// RTP sessions on 127.0.0.1: port pairs from a range, packets and statistics, foreign and
// malformed datagrams, reports, clean shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "h323/rtp/RtcpPacket.h"
#include "h323/rtp/RtpSession.h"
#include "tests/h323media/TestSupport.h"

using namespace h323;
using namespace std::chrono_literals;

namespace {

const IpAddress kLoop = IpAddress::Loopback();

// Collects what a session's handler receives.
struct Sink {
  std::mutex m;
  std::condition_variable cv;
  std::vector<RtpHeader> headers;
  std::vector<std::vector<uint8_t>> payloads;
  void Attach(RtpSession& s) {
    s.SetPacketHandler([this](const RtpHeader& h, const uint8_t* p, size_t n, int64_t) {
      std::lock_guard<std::mutex> lock(m);
      headers.push_back(h);
      payloads.emplace_back(p, p + n);
      cv.notify_all();
    });
  }
  bool WaitFor(size_t n, std::chrono::milliseconds t = 2000ms) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, t, [&] { return headers.size() >= n; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m);
    return headers.size();
  }
};

// A raw RTP datagram.
std::vector<uint8_t> RawRtp(uint16_t seq, uint32_t ts, uint32_t ssrc, size_t payload = 33, uint8_t pt = 3) {
  std::vector<uint8_t> v(kRtpHeaderSize + payload, 0xD5);
  RtpHeader h;
  h.payloadType = pt;
  h.sequence = seq;
  h.timestamp = ts;
  h.ssrc = ssrc;
  BuildRtpHeader(h, v.data());
  return v;
}

// A port range of its own for each test, away from the program's 5000-5999.
PortRange TestRange(uint16_t offset, uint16_t count = 40) {
  uint16_t base = static_cast<uint16_t>(41000 + (getpid() % 200) * 40 + offset);
  return PortRange(base, static_cast<uint16_t>(base + count - 1));
}

}  // namespace

TEST(RtpPacket, HeaderParsingTable) {
  auto good = RawRtp(7, 1234, 99);
  RtpHeader h;
  ASSERT_TRUE(ParseRtp(good.data(), good.size(), h));
  EXPECT_EQ(h.sequence, 7);
  EXPECT_EQ(h.timestamp, 1234u);
  EXPECT_EQ(h.ssrc, 99u);
  EXPECT_EQ(h.payloadOffset, 12u);
  EXPECT_EQ(h.payloadSize, 33u);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    bool ok;
    size_t offset, size;
  } cases[] = {
      {"version 1", [](auto& v) { v[0] = 0x40; }, false, 0, 0},
      {"too short", [](auto& v) { v.resize(11); }, false, 0, 0},
      {"two CSRCs", [](auto& v) { v[0] = 0x82; }, true, 20, 25},
      {"CSRCs past the end", [](auto& v) { v[0] = 0x8F; }, false, 0, 0},
      {"extension of one word", [](auto& v) { v[0] = 0x90; v[14] = 0; v[15] = 1; }, true, 20, 25},
      {"extension past the end", [](auto& v) { v[0] = 0x90; v[14] = 0xFF; v[15] = 0xFF; }, false, 0, 0},
      {"padding of 3", [](auto& v) { v[0] = 0xA0; v.back() = 3; }, true, 12, 30},
      {"padding larger than packet", [](auto& v) { v[0] = 0xA0; v.back() = 200; }, false, 0, 0},
      {"padding of zero", [](auto& v) { v[0] = 0xA0; v.back() = 0; }, false, 0, 0},
      {"RTCP type", [](auto& v) { v[1] = 72; }, false, 0, 0},
  };
  for (auto& c : cases) {
    auto v = good;
    c.change(v);
    RtpHeader x;
    EXPECT_EQ(ParseRtp(v.data(), v.size(), x), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(x.payloadOffset, c.offset) << c.what;
      EXPECT_EQ(x.payloadSize, c.size) << c.what;
    }
  }
}

TEST(RtcpPacket, CompoundRoundTripAndMalformed) {
  RtcpSenderInfo si{0x0102030405060708ull, 1000, 50, 1650};
  RtcpReportBlock b;
  b.ssrc = 42;
  b.fractionLost = 25;
  b.cumulativeLost = -3;
  b.highestSequence = 70000;
  b.jitter = 12;
  b.lastSr = 0xAABBCCDD;
  b.delaySinceLastSr = 65536;
  auto pkt = BuildRtcpCompound(7, &si, &b, "me@host", true);
  EXPECT_EQ(pkt.size() % 4, 0u);
  RtcpInfo info = ParseRtcpCompound(pkt.data(), pkt.size());
  ASSERT_TRUE(info.valid);
  EXPECT_TRUE(info.haveSenderInfo);
  EXPECT_EQ(info.senderSsrc, 7u);
  EXPECT_EQ(info.sender.ntp, si.ntp);
  ASSERT_EQ(info.blocks.size(), 1u);
  EXPECT_EQ(info.blocks[0].cumulativeLost, -3);
  EXPECT_EQ(info.blocks[0].highestSequence, 70000u);
  EXPECT_EQ(info.blocks[0].lastSr, 0xAABBCCDDu);
  EXPECT_TRUE(info.bye);
  auto rr = BuildRtcpCompound(8, nullptr, nullptr, "x", false);
  EXPECT_TRUE(ParseRtcpCompound(rr.data(), rr.size()).valid);
  auto cut = pkt;
  cut.resize(pkt.size() - 2);
  EXPECT_FALSE(ParseRtcpCompound(cut.data(), cut.size()).valid);
  auto bad = pkt;
  bad[3] = 0xFF;  // a length past the end
  EXPECT_FALSE(ParseRtcpCompound(bad.data(), bad.size()).valid);
}

TEST(RtpSession, PortPairsComeFromTheRangeEvenAndAdjacent) {
  PortRange range = TestRange(0, 4);
  RtpSession a, b, c;
  ASSERT_TRUE(a.Open(kLoop, range));
  ASSERT_TRUE(b.Open(kLoop, range));
  EXPECT_FALSE(c.Open(kLoop, range));  // two pairs fit in four ports
  for (RtpSession* s : {&a, &b}) {
    auto d = s->GetLocalDataAddress();
    auto ctl = s->GetLocalControlAddress();
    EXPECT_EQ(d.port % 2, 0);
    EXPECT_EQ(ctl.port, d.port + 1);
    EXPECT_GE(d.port, range.Base());
    EXPECT_LE(ctl.port, range.Max());
  }
  EXPECT_NE(a.GetLocalDataAddress().port, b.GetLocalDataAddress().port);
  PortRange any;  // "any port"
  RtpSession d;
  ASSERT_TRUE(d.Open(kLoop, any));
  EXPECT_EQ(d.GetLocalDataAddress().port % 2, 0);
  EXPECT_EQ(d.GetLocalControlAddress().port, d.GetLocalDataAddress().port + 1);
}

TEST(RtpSession, PacketsFlowAndOnlyTheFirstSourceIsAccepted) {
  PortRange range = TestRange(4);
  RtpSession a, b;
  ASSERT_TRUE(a.Open(kLoop, range));
  ASSERT_TRUE(b.Open(kLoop, range));
  Sink sink;
  sink.Attach(b);
  a.SetRemoteDataAddress(b.GetLocalDataAddress());
  ASSERT_TRUE(b.Start());
  std::vector<uint8_t> payload(33, 0xD1);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(a.Send(3, i * 160, payload.data(), payload.size(), i == 0));
  ASSERT_TRUE(sink.WaitFor(20));
  {
    std::lock_guard<std::mutex> lock(sink.m);
    EXPECT_TRUE(sink.headers[0].marker);
    for (int i = 1; i < 20; ++i) {
      EXPECT_EQ(uint16_t(sink.headers[i].sequence - sink.headers[0].sequence), i);
      EXPECT_EQ(sink.headers[i].timestamp - sink.headers[0].timestamp, uint32_t(i * 160));
      EXPECT_EQ(sink.headers[i].ssrc, a.GetSsrc());
      EXPECT_FALSE(sink.headers[i].marker);
    }
    EXPECT_EQ(sink.payloads[5], payload);
  }
  // A stranger sends to B: dropped and counted; so is garbage.
  UdpSocket stranger;
  ASSERT_TRUE(stranger.Open(kLoop, 0));
  auto dest = b.GetLocalDataAddress();
  for (int i = 0; i < 30; ++i) {
    auto pkt = RawRtp(uint16_t(1000 + i), 5000 + i * 160, 0xBAD);
    stranger.SendTo(pkt.data(), pkt.size(), dest.ip, dest.port);
  }
  uint8_t junk[] = {1, 2, 3};
  a.Send(3, 20 * 160, payload.data(), payload.size());
  ASSERT_TRUE(sink.WaitFor(21));
  std::this_thread::sleep_for(50ms);
  auto s = b.GetStatistics();
  EXPECT_EQ(s.foreignDropped, 30u);
  EXPECT_EQ(sink.Count(), 21u);
  UdpSocket& raw = stranger;
  raw.SendTo(junk, sizeof junk, dest.ip, dest.port);  // foreign and malformed: counted once
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(b.GetStatistics().packetsReceived, 21u);
  EXPECT_EQ(b.GetStatistics().packetsLost, 0);
}

// A session read on the audio thread's schedule takes the arrival times from the system:
// packets sent every 20 ms but read only every 60 ms show the sender's own small jitter, not
// the reader's 60 ms (stamped when read, the jitter would come out near 25 ms). Everything
// waiting is taken in one poll; an oversize datagram among it is counted as malformed and the
// packets around it are kept.
TEST(RtpSession, PolledReadingTakesArrivalTimesFromTheSystem) {
  PortRange range = TestRange(28);
  RtpSession b;
  ASSERT_TRUE(b.Open(kLoop, range));
  b.SetPolledReceive(true);
  Sink sink;
  sink.Attach(b);
  ASSERT_TRUE(b.Start());
  UdpSocket peer;
  ASSERT_TRUE(peer.Open(kLoop, 0));
  const auto dest = b.GetLocalDataAddress();
  std::atomic<bool> sending{true};
  std::thread sender([&] {
    auto due = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i, due += 20ms) {
      std::this_thread::sleep_until(due);
      auto pkt = RawRtp(uint16_t(i), uint32_t(i * 160), 55);
      peer.SendTo(pkt.data(), pkt.size(), dest.ip, dest.port);
    }
    sending = false;
  });
  while (sending) {
    std::this_thread::sleep_for(60ms);
    b.PollReceive();
  }
  sender.join();
  b.PollReceive();
  EXPECT_EQ(sink.Count(), 50u);
  EXPECT_LT(b.GetStatistics().jitterMs, 10.0);

  // A backlog larger than one read, with an oversize datagram in the middle.
  std::vector<uint8_t> huge(DatagramBatch::kSlotBytes + 100, 0x80);
  for (int i = 50; i < 80; ++i) {
    auto pkt = RawRtp(uint16_t(i), uint32_t(i * 160), 55);
    peer.SendTo(pkt.data(), pkt.size(), dest.ip, dest.port);
    if (i == 60) peer.SendTo(huge.data(), huge.size(), dest.ip, dest.port);
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(b.PollReceive(), 30u);
  EXPECT_EQ(sink.Count(), 80u);
  EXPECT_EQ(b.GetStatistics().malformedDropped, 1u);
  EXPECT_EQ(b.GetStatistics().packetsLost, 0);
}

TEST(RtpSession, ExpectedSourceRefusesOtherHostsAndLossIsCounted) {
  PortRange range = TestRange(8);
  RtpSession b;
  ASSERT_TRUE(b.Open(kLoop, range));
  Sink sink;
  sink.Attach(b);
  ASSERT_TRUE(b.Start());
  UdpSocket peer;
  ASSERT_TRUE(peer.Open(kLoop, 0));
  auto dest = b.GetLocalDataAddress();
  // Sequence 0..9 with 3 and 6 missing, 8 before 7 (reordered), 5 twice.
  for (int seq : {0, 1, 2, 4, 5, 5, 8, 7, 9}) {
    auto pkt = RawRtp(uint16_t(65530 + seq), uint32_t(seq * 160), 77);  // wraps the sequence
    peer.SendTo(pkt.data(), pkt.size(), dest.ip, dest.port);
  }
  ASSERT_TRUE(sink.WaitFor(9));
  auto s = b.GetStatistics();
  EXPECT_EQ(s.packetsReceived, 9u);
  EXPECT_EQ(s.packetsLost, 10 - 9);  // 10 expected; 9 arrived (one twice), so 1 net
  // With the expected source set elsewhere, nothing more is taken.
  b.SetExpectedSource(IpAddress(10, 1, 2, 3));
  auto pkt = RawRtp(uint16_t(65530 + 10), 1600, 77);
  peer.SendTo(pkt.data(), pkt.size(), dest.ip, dest.port);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(sink.Count(), 9u);
  EXPECT_EQ(b.GetStatistics().foreignDropped, 1u);
}

TEST(RtpSession, LatchesOntoAValidStreamFromAnotherAddressThanSignalled) {
  // The peer signalled 127.0.0.1 but sends from 127.0.0.2 (a NAT, a host with several
  // addresses).
  const IpAddress signalled = kLoop, actual(127, 0, 0, 2);
  PortRange range = TestRange(20);
  RtpSession b;
  ASSERT_TRUE(b.Open(kLoop, range));
  b.SetExpectedSource(signalled);
  b.SetStreamFormat(3, 33);
  Sink sink;
  sink.Attach(b);
  ASSERT_TRUE(b.Start());
  UdpSocket peer, signalledSocket;
  ASSERT_TRUE(peer.Open(actual, 0));
  ASSERT_TRUE(signalledSocket.Open(signalled, 0));
  b.SetRemoteDataAddress(MediaAddress{signalled, signalledSocket.LocalPort()});
  auto dest = b.GetLocalDataAddress();
  auto sendRun = [&](UdpSocket& from, uint32_t ssrc, uint16_t firstSeq, int count, size_t size, uint8_t pt) {
    for (int i = 0; i < count; ++i) {
      auto pkt = RawRtp(uint16_t(firstSeq + i), uint32_t(i * 160), ssrc, size, pt);
      from.SendTo(pkt.data(), pkt.size(), dest.ip, dest.port);
    }
  };
  // Not a stream of our format (payload type, whole frames), and SSRCs that change with every
  // packet: nothing to latch onto.
  sendRun(peer, 0x1111, 100, 6, 33, 0);
  sendRun(peer, 0x2222, 200, 6, 20, 3);
  for (uint32_t i = 0; i < 6; ++i) sendRun(peer, 0x3000 + i, uint16_t(300 + i), 1, 33, 3);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sink.Count(), 0u);
  EXPECT_FALSE(b.IsLatched());
  EXPECT_EQ(b.GetStatistics().foreignDropped, 18u);

  // A valid stream: latched after a few packets, the rest is taken.
  sendRun(peer, 0x4444, 400, 20, 66, 3);
  ASSERT_TRUE(sink.WaitFor(18));
  EXPECT_TRUE(b.IsLatched());
  EXPECT_EQ(b.GetAcceptedSource().ip, actual);
  EXPECT_EQ(b.GetAcceptedSource().port, peer.LocalPort());
  {
    std::lock_guard<std::mutex> lock(sink.m);
    EXPECT_EQ(sink.headers.front().ssrc, 0x4444u);
  }

  // Our RTP goes where the peer's comes from, not to the signalled address.
  std::vector<uint8_t> payload(33, 0x11);
  ASSERT_TRUE(b.Send(3, 0, payload.data(), payload.size()));
  std::vector<uint8_t> got;
  IpAddress fromIp;
  uint16_t fromPort = 0;
  EXPECT_EQ(peer.ReadFrom(got, fromIp, fromPort, 2000), UdpSocket::ReadResult::Data);
  EXPECT_EQ(got.size(), kRtpHeaderSize + 33);
  EXPECT_EQ(signalledSocket.ReadFrom(got, fromIp, fromPort, 200), UdpSocket::ReadResult::Timeout);

  // Once latched, any third source is refused.
  UdpSocket third;
  ASSERT_TRUE(third.Open(IpAddress(127, 0, 0, 3), 0));
  const size_t taken = sink.Count();
  const uint64_t dropped = b.GetStatistics().foreignDropped;
  sendRun(third, 0x6666, 600, 10, 33, 3);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sink.Count(), taken);
  EXPECT_EQ(b.GetStatistics().foreignDropped, dropped + 10);
  EXPECT_EQ(b.GetStatistics().rtpRefused, b.GetStatistics().foreignDropped);

  // The signalled host is never refused: its valid stream replaces the stand-in, and our RTP
  // goes to the signalled address again.
  sendRun(signalledSocket, 0x5555, 500, 10, 33, 3);
  ASSERT_TRUE(sink.WaitFor(taken + 8));
  EXPECT_FALSE(b.IsLatched());
  EXPECT_EQ(b.GetAcceptedSource().ip, signalled);
  EXPECT_EQ(b.GetAcceptedSource().port, signalledSocket.LocalPort());
  ASSERT_TRUE(b.Send(3, 160, payload.data(), payload.size()));
  EXPECT_EQ(signalledSocket.ReadFrom(got, fromIp, fromPort, 2000), UdpSocket::ReadResult::Data);
  sendRun(peer, 0x4444, 420, 5, 66, 3);  // the stand-in is refused from now on
  std::this_thread::sleep_for(100ms);
  {
    std::lock_guard<std::mutex> lock(sink.m);
    EXPECT_EQ(sink.headers.back().ssrc, 0x5555u);
  }
}

// Two endpoints on one host, each on its own loopback address and both on the same RTP port,
// audio both ways. A's first packets reach B through another address (a relay, the host's
// other interface) before B hears A from the address A signalled; B latches onto that stand-in
// and must still go back to A once A's own stream arrives, or neither hears the other.
TEST(RtpSession, TwoEndpointsOnOneHostOnOnePortHearEachOtherAfterALatch) {
  const IpAddress addressA = kLoop, addressB(127, 0, 0, 2), relayAddress(127, 0, 0, 3);
  PortRange rangeA = TestRange(28, 2);
  RtpSession a, b;
  ASSERT_TRUE(a.Open(addressA, rangeA));
  const uint16_t port = a.GetLocalDataAddress().port;
  PortRange rangeB(port, static_cast<uint16_t>(port + 1));
  ASSERT_TRUE(b.Open(addressB, rangeB)) << "the same port on the other address";
  ASSERT_EQ(b.GetLocalDataAddress().port, port);
  for (auto* s : {&a, &b}) s->SetStreamFormat(3, 33);
  a.SetExpectedSource(addressB);
  a.SetRemoteDataAddress(MediaAddress{addressB, port});
  b.SetExpectedSource(addressA);
  b.SetRemoteDataAddress(MediaAddress{addressA, port});
  Sink heardByA, heardByB;
  heardByA.Attach(a);
  heardByB.Attach(b);
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());

  // The stand-in: a stream from the relay's address reaches B first, and B latches onto it.
  UdpSocket relay;
  ASSERT_TRUE(relay.Open(relayAddress, port));
  for (int i = 0; i < 5; ++i) {
    auto pkt = RawRtp(uint16_t(50 + i), uint32_t(i * 160), 0xABCD);
    relay.SendTo(pkt.data(), pkt.size(), addressB, port);
  }
  ASSERT_TRUE(heardByB.WaitFor(3, 5000ms));
  ASSERT_TRUE(b.IsLatched());

  // Both talk, a packet each way every 5 ms, until each has heard 30 of the other's (at most
  // 10 s: a loaded machine may be slow, a silent call never gets there).
  std::vector<uint8_t> frame(33, 0x5A);
  const auto until = std::chrono::steady_clock::now() + 10s;
  for (uint32_t i = 0; std::chrono::steady_clock::now() < until; ++i) {
    ASSERT_TRUE(a.Send(3, i * 160, frame.data(), frame.size()));
    ASSERT_TRUE(b.Send(3, i * 160, frame.data(), frame.size()));
    if (heardByB.Count() >= 5 + 30 && heardByA.Count() >= 30) break;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(heardByB.Count(), 5u + 30) << "B hears A";
  EXPECT_GE(heardByA.Count(), 30u) << "A hears B";
  EXPECT_FALSE(b.IsLatched());
  EXPECT_EQ(b.GetAcceptedSource().ip, addressA);
  EXPECT_EQ(a.GetAcceptedSource().ip, addressB);
  {
    std::lock_guard<std::mutex> lock(heardByB.m);
    EXPECT_EQ(heardByB.headers.back().ssrc, a.GetSsrc());
  }
  {
    std::lock_guard<std::mutex> lock(heardByA.m);
    EXPECT_EQ(heardByA.headers.back().ssrc, b.GetSsrc());
  }
  // What B sent while it stood in for A went to the relay; later packets reached A.
  EXPECT_GE(a.GetStatistics().packetsReceived, 30u);
}

// Our own packets that come back (a peer address that is our own) are never taken, nor
// latched onto, whatever address they come from.
TEST(RtpSession, OurOwnStreamComingBackIsNeverTaken) {
  PortRange range = TestRange(32);
  RtpSession a;
  ASSERT_TRUE(a.Open(kLoop, range));
  a.SetExpectedSource(IpAddress(127, 0, 0, 2));
  a.SetStreamFormat(3, 33);
  a.SetRemoteDataAddress(a.GetLocalDataAddress());
  Sink sink;
  sink.Attach(a);
  ASSERT_TRUE(a.Start());
  std::vector<uint8_t> frame(33, 0x5A);
  for (uint32_t i = 0; i < 10; ++i) ASSERT_TRUE(a.Send(3, i * 160, frame.data(), frame.size()));
  ASSERT_TRUE(mediatest::WaitUntil([&] { return a.GetStatistics().rtpRefused >= 10; }, 5000));
  EXPECT_EQ(sink.Count(), 0u);
  EXPECT_FALSE(a.IsLatched());
  EXPECT_FALSE(a.GetAcceptedSource().IsValid());
}

TEST(RtpSession, TheSignalledHostIsTakenAtOnceAndNeverLatchedAway) {
  PortRange range = TestRange(24);
  RtpSession b;
  ASSERT_TRUE(b.Open(kLoop, range));
  b.SetExpectedSource(kLoop);
  b.SetStreamFormat(3, 33);
  Sink sink;
  sink.Attach(b);
  ASSERT_TRUE(b.Start());
  UdpSocket peer, other;
  ASSERT_TRUE(peer.Open(kLoop, 0));
  ASSERT_TRUE(other.Open(IpAddress(127, 0, 0, 2), 0));
  auto dest = b.GetLocalDataAddress();
  auto first = RawRtp(7, 0, 0x77);
  peer.SendTo(first.data(), first.size(), dest.ip, dest.port);
  ASSERT_TRUE(sink.WaitFor(1));
  for (int i = 0; i < 10; ++i) {
    auto pkt = RawRtp(uint16_t(900 + i), uint32_t(i * 160), 0x99);
    other.SendTo(pkt.data(), pkt.size(), dest.ip, dest.port);
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sink.Count(), 1u);
  EXPECT_FALSE(b.IsLatched());
  EXPECT_EQ(b.GetAcceptedSource().ip, kLoop);
  EXPECT_EQ(b.GetStatistics().foreignDropped, 10u);
}

TEST(RtpSession, ReportsFlowBothWaysAndGiveTheRoundTrip) {
  PortRange range = TestRange(12);
  RtpSession a, b;
  ASSERT_TRUE(a.Open(kLoop, range));
  ASSERT_TRUE(b.Open(kLoop, range));
  a.SetReportInterval(60);
  b.SetReportInterval(60);
  a.SetRemoteDataAddress(b.GetLocalDataAddress());
  a.SetRemoteControlAddress(b.GetLocalControlAddress());
  b.SetRemoteDataAddress(a.GetLocalDataAddress());
  b.SetRemoteControlAddress(a.GetLocalControlAddress());
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  std::vector<uint8_t> payload(33, 0xD1);
  auto until = std::chrono::steady_clock::now() + 3s;
  int i = 0;
  while (std::chrono::steady_clock::now() < until && a.GetStatistics().roundTripMs < 0) {
    a.Send(3, i * 160, payload.data(), payload.size());
    b.Send(3, i * 160, payload.data(), payload.size());
    ++i;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GT(a.GetStatistics().reportsReceived, 0u);
  EXPECT_GT(b.GetStatistics().reportsReceived, 0u);
  EXPECT_GE(a.GetStatistics().roundTripMs, 0);
  EXPECT_LT(a.GetStatistics().roundTripMs, 500);
  a.Close();
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(b.GetStatistics().byeReceived);
}

TEST(RtpSession, CloseEndsThreadsAndFreesDescriptorsEvenUnderAFlood) {
  int threadsBefore = mediatest::CountProcEntries("task");
  int fdsBefore = mediatest::CountProcEntries("fd");
  PortRange range = TestRange(16, 20);
  for (int round = 0; round < 5; ++round) {
    RtpSession b;
    ASSERT_TRUE(b.Open(kLoop, range));
    std::atomic<int> got{0};
    b.SetPacketHandler([&](const RtpHeader&, const uint8_t*, size_t, int64_t) { ++got; });
    ASSERT_TRUE(b.Start());
    UdpSocket flooder;
    ASSERT_TRUE(flooder.Open(kLoop, 0));
    auto dest = b.GetLocalDataAddress();
    for (int i = 0; i < 2000; ++i) {
      auto pkt = RawRtp(uint16_t(i), uint32_t(i * 160), 5);
      flooder.SendTo(pkt.data(), pkt.size(), dest.ip, dest.port);
    }
    b.Close();
    EXPECT_FALSE(b.IsOpen());
    EXPECT_FALSE(b.Send(3, 0, nullptr, 0));
  }
  EXPECT_EQ(mediatest::CountProcEntries("task"), threadsBefore);
  EXPECT_EQ(mediatest::CountProcEntries("fd"), fdsBefore);
}
