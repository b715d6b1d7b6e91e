// The quality figure of a call: the E-model against its known values, "unknown" for what it
// cannot rate, and calls through a relay on 127.0.0.1 that drops and delays RTP: more loss and
// more delay give lower MOS values, in the ranges the model predicts for GSM; RTCP from a
// stranger, malformed or with absurd values changes nothing and the call goes on.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "h323/codecs/GsmCapability.h"
#include "h323/media/CallMedia.h"
#include "h323/rtp/RtcpPacket.h"
#include "tests/h323media/Signals.h"
#include "tests/h323media/TestSupport.h"

using namespace h323;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

TEST(CallQuality, EModelValues) {
  struct Case {
    const char* codec;
    double loss, delayMs, minMos, maxMos;
  } cases[] = {
      {"G.711-uLaw-64k", 0, 0, 4.35, 4.45},   // R 93.2: the best a narrowband call gets
      {"GSM-06.10{sw}", 0, 0, 3.6, 3.8},       // Ie 20: R 73
      {"GSM-06.10{sw}", 5, 0, 2.3, 2.6},       // Ie,eff 45
      {"GSM-06.10{sw}", 20, 0, 1.2, 1.5},      // Ie,eff 70
      {"GSM-06.10{sw}", 0, 400, 1.9, 2.2},     // past the knee of the delay curve: R 39
      {"G.711-ALaw-64k", 10, 0, 3.3, 3.5},     // concealed loss: Ie,eff 27.1, R 66
      {"GSM-06.10{sw}", 100, 0, 1.0, 1.0},     // R 5: the cubic alone would give less than 1
      {"iLBC-15k2{sw}", 0, 0, 4.0, 4.2},       // estimate Ie 11: R 82.2
      {"iLBC-13k3{sw}", 5, 0, 3.4, 3.6},       // Bpl 25.1: Ie,eff 25, R 68.2
      {"G.723.1{sw}", 0, 0, 3.85, 4.05},       // G.113: Ie 15 at 6.3 kbit/s, R 78.2
      {"G.723.1-5k3{sw}", 0, 0, 3.7, 3.9},     // Ie 19 at 5.3 kbit/s, R 74.2
      {"G.722-64k{sw}", 0, 0, 4.25, 4.4},      // wideband: R,wb 116, 89.9 on the narrowband scale
      {"G.722-64k{sw}", 5, 0, 3.7, 3.9},       // Ie,wb,eff 32.3: R,wb 96.7, R 75
      {"G.722-64k{sw}", 0, 400, 2.8, 3.0},     // the same delay impairment as narrowband: R 55.8
  };
  for (const auto& c : cases) {
    const CodecImpairment* row = FindCodecImpairment(c.codec);
    ASSERT_NE(row, nullptr) << c.codec;
    double mos = MosFromR(row->wideband ? RFactorWideband(row->ie, row->bpl, c.loss, c.delayMs)
                                        : RFactor(row->ie, row->bpl, c.loss, c.delayMs));
    EXPECT_GE(mos, c.minMos) << c.codec << " " << c.loss << "% " << c.delayMs << " ms";
    EXPECT_LE(mos, c.maxMos) << c.codec << " " << c.loss << "% " << c.delayMs << " ms";
  }
  EXPECT_EQ(FindCodecImpairment("Speex"), nullptr);
  // Every codec the program speaks has its row.
  for (const char* codec : {"G.711-uLaw-64k{sw}", "G.711-ALaw-64k{sw}", "GSM-06.10{sw}", "MS-GSM{sw}", "iLBC-15k2{sw}",
                            "iLBC-13k3{sw}", "G.722-64k{sw}"})
    EXPECT_NE(FindCodecImpairment(codec), nullptr) << codec;
  EXPECT_DOUBLE_EQ(MosFromR(-20), 1.0);
  EXPECT_DOUBLE_EQ(MosFromR(120), 4.5);
  for (double r = 0; r <= 100; r += 0.5) EXPECT_GE(MosFromR(r), 1.0) << r;
}

TEST(CallQuality, WhatIsMeasuredIsShownAndTheMosOnlyWhenItCanBeRated) {
  RtpSession::Statistics s;
  s.packetsReceived = 500;
  s.packetsLost = 5;
  s.jitterMs = 3;
  s.roundTripMs = 40;
  EXPECT_TRUE(EstimateCallQuality("GSM-06.10{sw}", s, 60, 20).known);
  struct Case {
    const char* what;
    const char* codec;
    void (*change)(RtpSession::Statistics&);
    const char* text;
  } cases[] = {
      {"no codec row", "Speex", [](RtpSession::Statistics&) {}, "MOS -, loss 1.0%, jitter 3 ms, round trip 40 ms"},
      {"no round trip yet", "GSM-06.10{sw}", [](RtpSession::Statistics& x) { x.roundTripMs = -1; },
       "MOS -, loss 1.0%, jitter 3 ms, round trip - ms"},
      {"nothing received", "GSM-06.10{sw}", [](RtpSession::Statistics& x) { x.packetsReceived = 0, x.packetsLost = 0; },
       "MOS -, loss -%, jitter - ms, round trip 40 ms"},
      {"round trip of hours", "GSM-06.10{sw}", [](RtpSession::Statistics& x) { x.roundTripMs = 3600 * 1000; },
       "MOS -, loss 1.0%, jitter 3 ms, round trip - ms"},
      {"jitter out of range", "GSM-06.10{sw}", [](RtpSession::Statistics& x) { x.jitterMs = 1e9; },
       "MOS -, loss 1.0%, jitter - ms, round trip 40 ms"},
      {"nothing at all", "GSM-06.10{sw}",
       [](RtpSession::Statistics& x) { x.packetsReceived = 0, x.packetsLost = 0, x.roundTripMs = -1; }, "unknown"},
  };
  for (const auto& c : cases) {
    RtpSession::Statistics t = s;
    c.change(t);
    CallQuality q = EstimateCallQuality(c.codec, t, 60, 20);
    EXPECT_FALSE(q.known) << c.what;
    EXPECT_EQ(q.ToString(), c.text) << c.what;
  }
}

// The silent call of a latched-away stream: 2 packets taken, 1691 refused. It sounded like
// nothing, and its figure says so.
TEST(CallQuality, RefusedPacketsCountAsLost) {
  RtpSession::Statistics s;
  s.packetsReceived = 2;
  s.packetsLost = 0;
  s.foreignDropped = s.rtpRefused = 1691;
  s.jitterMs = 1;
  s.roundTripMs = 2;
  const CallQuality q = EstimateCallQuality("iLBC-15k2{sw}", s, 40, 20);
  ASSERT_TRUE(q.known) << q.ToString();
  EXPECT_GT(q.lossPercent, 99.8);
  EXPECT_LT(q.mos, 1.1);
  // RTCP from strangers is not audio: it does not count.
  s.rtpRefused = 0;
  EXPECT_DOUBLE_EQ(EstimateCallQuality("iLBC-15k2{sw}", s, 40, 20).lossPercent, 0.0);
}

// --- A relay between two calls' media that drops and delays RTP -----------------------------

int UdpSocketOn(uint16_t& port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Four sockets: A's RTP and RTCP go to aData/aControl and leave towards B from bData/bControl,
// and the other way round. Every LOSSPERCENT-th RTP packet (exactly that share, spread evenly)
// is dropped; everything is held DELAYMS.
class Relay {
 public:
  Relay(unsigned lossPercent, unsigned delayMs) : loss_(lossPercent), delay_(delayMs) {
    for (int i = 0; i < 4; ++i) fd_[i] = UdpSocketOn(port_[i]);
  }
  ~Relay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : fd_) close(fd);
  }
  MediaAddress Facing(bool a, bool control) const {
    return MediaAddress{IpAddress::Loopback(), port_[(a ? 0 : 2) + (control ? 1 : 0)]};
  }
  // Where the relay sends what comes from the other side.
  void SetEnds(MediaAddress aData, MediaAddress aControl, MediaAddress bData, MediaAddress bControl) {
    dest_[0] = bData;  // what A sends to socket 0 goes to B's RTP, out of socket 2
    dest_[1] = bControl;
    dest_[2] = aData;
    dest_[3] = aControl;
    thread_ = std::thread([this] { Main(); });
  }

 private:
  struct Held {
    Clock::time_point due;
    int out;
    std::vector<uint8_t> data;
  };
  void Main() {
    std::deque<Held> held;
    while (!stop_) {
      pollfd p[4];
      for (int i = 0; i < 4; ++i) p[i] = {fd_[i], POLLIN, 0};
      int wait = 10;
      if (!held.empty())
        wait = std::clamp<int>(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   held.front().due - Clock::now()).count()), 0, 10);
      poll(p, 4, wait);
      for (int i = 0; i < 4; ++i) {
        if (!(p[i].revents & POLLIN)) continue;
        uint8_t buf[2048];
        ssize_t n = recv(fd_[i], buf, sizeof buf, 0);
        if (n <= 0) continue;
        if (i % 2 == 0) {  // RTP: drop an even share
          unsigned& count = count_[i / 2];
          ++count;
          if ((count * loss_) / 100 != ((count - 1) * loss_) / 100) continue;
        }
        held.push_back({Clock::now() + std::chrono::milliseconds(delay_), i, std::vector<uint8_t>(buf, buf + n)});
      }
      while (!held.empty() && held.front().due <= Clock::now()) {
        const Held& h = held.front();
        int out = (h.out + 2) % 4;  // leaves from the socket facing the other side
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(dest_[h.out].port);
        sendto(fd_[out], h.data.data(), h.data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        held.pop_front();
      }
    }
  }
  unsigned loss_, delay_;
  int fd_[4];
  uint16_t port_[4];
  MediaAddress dest_[4];
  unsigned count_[2] = {0, 0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One side of a call whose media goes through a relay.
struct Side {
  Side() : ports(0, 0) {}
  mediatest::FakeBackend backend;
  SoundChannelSettings settings{&backend};
  PortRange ports;
  std::unique_ptr<CallMedia> media;
};

// A GSM call between A and B through RELAY, both streams running; returns once both ends know
// their quality and have received MINPACKETS (false when that takes too long).
bool StartCall(Relay& relay, Side& a, Side& b) {
  auto gsm = std::make_shared<GsmCapability>();
  MediaAddress data[2], control[2];
  Side* sides[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    sides[i]->backend.capture->samples = mediatest::SpeechLike(8000 * 20, i ? 697 : 440, i ? 1633 : 1170);
    sides[i]->media = std::make_unique<CallMedia>(sides[i]->ports, IpAddress::Loopback());
    if (!sides[i]->media->LocalAddress(1, data[i], control[i])) return false;
    sides[i]->media->GetRtpSession()->SetReportInterval(200);
    sides[i]->media->SetExpectedPeer(IpAddress::Loopback());
  }
  relay.SetEnds(data[0], control[0], data[1], control[1]);
  for (int i = 0; i < 2; ++i) {
    Side& s = *sides[i];
    auto opener = [&s](bool enc, unsigned size, Codec&) { return OpenSoundChannel(s.settings, enc, size); };
    LogicalChannel rx;
    rx.number = 1;
    rx.capability = gsm;
    rx.payloadType = gsm->GetPayloadType();
    rx.mediaAddress = data[i];
    rx.peerControlAddress = relay.Facing(i == 0, true);
    LogicalChannel tx = rx;
    tx.transmit = true;
    tx.mediaAddress = relay.Facing(i == 0, false);
    if (!s.media->StartChannel(rx, opener) || !s.media->StartChannel(tx, opener)) return false;
  }
  return true;
}

}  // namespace

TEST(CallQuality, LossAndDelayThroughARelay) {
  struct Expected {
    unsigned loss, delayMs;
    double minMos, maxMos;
  };
  // GSM: R 73 lossless (MOS 3.7); 5% gives R 47 (2.4), 20% R 22 (1.4); 150 ms more each way
  // and the jitter buffer behind it cost 10 to 20 points of R. The ranges leave room for the
  // jitter buffer's delay on a loaded machine.
  const Expected expected[] = {
      {0, 0, 3.4, 3.8}, {5, 0, 2.1, 2.7}, {20, 0, 1.0, 1.6}, {0, 150, 2.5, 3.6}, {5, 150, 1.3, 2.3}, {20, 150, 1.0, 1.4},
  };
  struct Condition {
    Expected e;
    Relay* relay = nullptr;
    Side a, b;
    CallQuality qa, qb;
  };
  Condition conditions[6];
  for (int i = 0; i < 6; ++i) conditions[i].e = expected[i];
  std::vector<std::unique_ptr<Relay>> relays;
  for (auto& c : conditions) {
    relays.push_back(std::make_unique<Relay>(c.e.loss, c.e.delayMs));
    c.relay = relays.back().get();
    ASSERT_TRUE(StartCall(*c.relay, c.a, c.b)) << c.e.loss << "% " << c.e.delayMs << " ms";
  }
  // Every call runs until both ends have received 3 s of audio and know the round trip.
  auto until = Clock::now() + 30s;
  for (auto& c : conditions) {
    for (;;) {
      c.qa = c.a.media->GetQuality();
      c.qb = c.b.media->GetQuality();
      auto sa = c.a.media->GetRtpSession()->GetStatistics(), sb = c.b.media->GetRtpSession()->GetStatistics();
      if (c.qa.known && c.qb.known && sa.packetsReceived >= 150 && sb.packetsReceived >= 150 &&
          sa.reportsReceived >= 5 && sb.reportsReceived >= 5)
        break;
      ASSERT_LT(Clock::now(), until) << "no quality figure for " << c.e.loss << "% " << c.e.delayMs << " ms: "
                                     << c.qa.ToString();
      std::this_thread::sleep_for(50ms);
    }
  }
  for (auto& c : conditions) {
    for (const CallQuality* q : {&c.qa, &c.qb}) {
      SCOPED_TRACE(std::to_string(c.e.loss) + "% " + std::to_string(c.e.delayMs) + " ms: " + q->ToString());
      EXPECT_GE(q->mos, c.e.minMos);
      EXPECT_LE(q->mos, c.e.maxMos);
      EXPECT_NEAR(q->lossPercent, c.e.loss, 2.0);
      // The round trip carries the relay's delay both ways (RTCP's clock has 1/65536 s steps).
      EXPECT_GE(q->roundTripMs, static_cast<int>(2 * c.e.delayMs) - 3);
      EXPECT_LT(q->roundTripMs, static_cast<int>(2 * c.e.delayMs) + 400);
    }
  }
  // More loss is worse at either delay; more delay is worse without loss.
  for (int d = 0; d < 2; ++d) {
    EXPECT_GT(conditions[3 * d].qa.mos, conditions[3 * d + 1].qa.mos);
    EXPECT_GT(conditions[3 * d + 1].qa.mos, conditions[3 * d + 2].qa.mos);
  }
  EXPECT_GT(conditions[0].qa.mos, conditions[3].qa.mos);
  for (auto& c : conditions) {
    c.a.media->Close();
    c.b.media->Close();
  }
}

TEST(CallQuality, StrangeReportsChangeNothing) {
  Relay relay(0, 0);
  Side a, b;
  ASSERT_TRUE(StartCall(relay, a, b));
  RtpSession* rtp = a.media->GetRtpSession();
  auto until = Clock::now() + 20s;
  while (!a.media->GetQuality().known) {
    ASSERT_LT(Clock::now(), until);
    std::this_thread::sleep_for(50ms);
  }
  const auto before = rtp->GetStatistics();
  const MediaAddress to = rtp->GetLocalControlAddress();
  const uint32_t peerSsrc = b.media->GetRtpSession()->GetSsrc();
  auto block = [&](uint32_t jitter, int32_t lost, uint32_t lsr) {
    RtcpReportBlock r;
    r.ssrc = rtp->GetSsrc();
    r.fractionLost = 255;
    r.cumulativeLost = lost;
    r.jitter = jitter;
    r.lastSr = lsr;
    r.delaySinceLastSr = 1;
    return r;
  };
  RtcpReportBlock absurdJitter = block(0x80000000u, 0, 0), absurdLoss = block(10, 5000000, 0),
                  stranger = block(10, 0, 0), hoursAgo = block(10, 0, 0x10000);
  struct Case {
    const char* what;
    std::vector<uint8_t> packet;
    bool viaRelay;  // from the peer's address (else from a stranger's)
  } cases[] = {
      {"negative jitter", BuildRtcpCompound(peerSsrc, nullptr, &absurdJitter, "x", false), true},
      {"more lost than sent", BuildRtcpCompound(peerSsrc, nullptr, &absurdLoss, "x", false), true},
      {"round trip of hours", BuildRtcpCompound(peerSsrc, nullptr, &hoursAgo, "x", false), true},
      {"another SSRC", BuildRtcpCompound(peerSsrc + 1, nullptr, &stranger, "x", false), true},
      {"malformed", {0x81, 201, 0, 40, 1, 2, 3}, true},
  };
  // Sent from a socket of our own on the loopback address: the peer's host, but not its SSRC.
  uint16_t port = 0;
  int fd = UdpSocketOn(port);
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  dest.sin_port = htons(to.port);
  for (const auto& c : cases) {
    for (int i = 0; i < 5; ++i)
      sendto(fd, c.packet.data(), c.packet.size(), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest);
  }
  close(fd);
  // All refused: the figure stays what the real reports make it.
  until = Clock::now() + 10s;
  while (rtp->GetStatistics().reportsRefused < before.reportsRefused + 25) {
    ASSERT_LT(Clock::now(), until) << rtp->GetStatistics().reportsRefused;
    std::this_thread::sleep_for(20ms);
  }
  auto after = rtp->GetStatistics();
  CallQuality q = a.media->GetQuality();
  EXPECT_TRUE(q.known) << q.ToString();
  EXPECT_LT(after.remoteLossPercent, 5.0);
  EXPECT_LT(after.remoteJitterMs, 1000.0);
  EXPECT_LT(after.roundTripMs, 1000);
  EXPECT_GT(q.mos, 3.4);
  // The call goes on.
  uint64_t received = after.packetsReceived;
  until = Clock::now() + 10s;
  while (rtp->GetStatistics().packetsReceived < received + 20) {
    ASSERT_LT(Clock::now(), until);
    std::this_thread::sleep_for(20ms);
  }
  a.media->Close();
  b.media->Close();
}
