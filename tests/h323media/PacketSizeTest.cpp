// Sample-based codecs take packets of any size: a peer sending G.722 or G.711 in packets of 1,
// 7, 10 or 30 ms (whatever it signalled) is played whole, every packet taken, no frame given up,
// and what plays follows what it sent.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Signals.h"
#include "TestSupport.h"
#include "h323/codecs/G711Capability.h"
#include "h323/codecs/g722/G722Capability.h"
#include "h323/media/AudioReceiver.h"
#include "h323/rtp/RtpPacket.h"
#include "h323/transport/UdpSocket.h"

using namespace h323;
using namespace std::chrono_literals;

namespace {

struct SizeCase {
  const char* codec;
  unsigned ms;
};

class PacketSizeStream : public ::testing::TestWithParam<SizeCase> {};

std::unique_ptr<AudioCapability> CapabilityOf(const std::string& codec) {
  if (codec == "G.722") return std::make_unique<G722Capability>();
  return std::make_unique<G711Capability>(G711Codec::Law::ULaw);
}

}  // namespace

TEST_P(PacketSizeStream, PlaysWhatThePeerSent) {
  const SizeCase c = GetParam();
  auto cap = CapabilityOf(c.codec);
  auto encoder = cap->CreateCodec(Codec::Direction::Encoder);
  const unsigned rate = encoder->SampleRate();
  // 1.2 s of sound, encoded as one stream of octets (8 a millisecond for both codecs).
  std::vector<int16_t> sent = mediatest::SpeechLike(rate * 6 / 5, 440, 1170, 0, rate);
  std::vector<uint8_t> octets(sent.size() / encoder->SamplesPerFrame() * encoder->BytesPerFrame());
  std::vector<int16_t> work(sent);
  encoder->Encode(work.data(), static_cast<unsigned>(sent.size() / encoder->SamplesPerFrame()), octets.data());

  mediatest::FakeBackend devices;
  SoundChannelSettings settings(&devices);
  const uint16_t base = static_cast<uint16_t>(53000 + (getpid() % 100) * 20);
  PortRange range(base, static_cast<uint16_t>(base + 19));
  RtpSession session;
  ASSERT_TRUE(session.Open(IpAddress::Loopback(), range));
  AudioReceiver receiver(session, *cap, cap->GetPayloadType());
  ASSERT_TRUE(receiver.Start([&](bool enc, unsigned size, Codec& codec) {
    return OpenSoundChannel(settings, enc, size, codec.SampleRate());
  }));
  ASSERT_TRUE(session.Start());
  UdpSocket peer;
  ASSERT_TRUE(peer.Open(IpAddress::Loopback(), range));
  const MediaAddress to = session.GetLocalDataAddress();

  // Packets of c.ms milliseconds, each sent at its time.
  const size_t perPacket = 8 * c.ms;
  RtpHeader h;
  h.payloadType = cap->GetPayloadType();
  h.ssrc = 0x1234;
  h.sequence = 65500;          // the sequence number and
  h.timestamp = 0xFFFFF000u;   // the timestamp wrap during the stream
  const auto start = std::chrono::steady_clock::now();
  size_t packets = 0;
  for (size_t at = 0; at < octets.size(); at += perPacket, ++packets) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(at / 8));
    const size_t n = std::min(perPacket, octets.size() - at);
    std::vector<uint8_t> datagram(kRtpHeaderSize + n);
    BuildRtpHeader(h, datagram.data());
    std::copy(octets.begin() + at, octets.begin() + at + n, datagram.begin() + kRtpHeaderSize);
    ASSERT_TRUE(peer.SendTo(datagram.data(), datagram.size(), to.ip, to.port));
    ++h.sequence;
    h.timestamp += static_cast<uint32_t>(n);
  }
  std::this_thread::sleep_for(300ms);
  receiver.Stop();
  session.Close();
  peer.Close();

  EXPECT_EQ(receiver.PacketsRefused(), 0u) << packets << " packets sent";
  EXPECT_EQ(receiver.FramesGivenUp(), 0u);
  std::vector<int16_t> played;
  {
    std::lock_guard<std::mutex> lock(devices.playback->mutex);
    played = devices.playback->samples;
  }
  // Windows of 100 ms: the start of playout (buffering) takes a window or two of a loaded
  // machine's run, the rest follows.
  EXPECT_GT(mediatest::ShareFollowing(sent, played, rate / 2, 0.8, rate / 10), 0.6);
}

INSTANTIATE_TEST_SUITE_P(Milliseconds, PacketSizeStream,
                         ::testing::Values(SizeCase{"G.722", 1}, SizeCase{"G.722", 7}, SizeCase{"G.722", 10},
                                           SizeCase{"G.722", 30}, SizeCase{"G.711", 1}, SizeCase{"G.711", 7},
                                           SizeCase{"G.711", 10}, SizeCase{"G.711", 30}),
                         [](const auto& info) {
                           return std::string(info.param.codec[4] == '2' ? "G722_" : "G711_") +
                                  std::to_string(info.param.ms) + "ms";
                         });
