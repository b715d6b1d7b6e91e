// G.723.1 on libavcodec (G7231LoadTest.cpp: the library is mapped only once a codec is made;
// that test's program does not link libavcodec, this one does as its reference): speech keeps its level
// and envelope through a round trip of 6.3 kbit/s frames (24 octets, frame type 0); the decoder
// takes 5.3 kbit/s frames (20 octets) and silence description frames (4 octets) as libavcodec's
// own decoder does, also mixed in one RTP packet; the H.245 capability in both forms.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "LibAvCodec.h"
#include "Signals.h"
#include "Speech.h"
#include "TestSupport.h"
#include "h323/codecs/CapabilityTable.h"
#include "h323/codecs/g7231/AvCodecLoader.h"
#include "h323/codecs/g7231/G7231Capability.h"
#include "h323/codecs/g7231/G7231Codec.h"
#include "h323/media/AudioReceiver.h"
#include "h323/rtp/RtpPacket.h"
#include "h323/transport/UdpSocket.h"

using namespace h323;
using namespace std::chrono_literals;

namespace {

const std::vector<int16_t>& Sentence() {
  static const std::vector<int16_t> speech =
      mediatest::SpokenSpeech("The quick brown fox jumps over the lazy dog. Please call me back at five thirty.");
  return speech;
}

// PCM encoded by our encoder, frame by frame.
std::vector<std::vector<uint8_t>> OurFrames(const std::vector<int16_t>& pcm) {
  G7231Codec codec(Codec::Direction::Encoder);
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int16_t> block(240);
  uint8_t out[G7231Codec::kFrameBytes];
  for (size_t at = 0; at + 240 <= pcm.size(); at += 240) {
    std::copy(pcm.begin() + at, pcm.begin() + at + 240, block.begin());
    codec.Encode(block.data(), 1, out);
    frames.emplace_back(out, out + G7231Codec::FrameBytes(out[0]));
  }
  return frames;
}

// FRAMES decoded by our decoder, each in a slot of 24 octets as the jitter buffer keeps it.
std::vector<int16_t> OurDecoding(const std::vector<std::vector<uint8_t>>& frames) {
  G7231Codec codec(Codec::Direction::Decoder);
  std::vector<int16_t> out;
  int16_t pcm[240];
  for (const auto& f : frames) {
    uint8_t slot[G7231Codec::kFrameBytes] = {};
    std::copy(f.begin(), f.end(), slot);
    EXPECT_TRUE(codec.Decode(slot, 1, pcm));
    out.insert(out.end(), pcm, pcm + 240);
  }
  return out;
}

double Rms(const std::vector<int16_t>& v, size_t from = 0, size_t to = SIZE_MAX) {
  double s = 0;
  size_t n = 0;
  for (size_t i = from; i < std::min(to, v.size()); ++i, ++n) s += double(v[i]) * v[i];
  return n ? std::sqrt(s / n) : 0;
}

// The energy envelope in 20 ms windows (dB), OUT delayed by LAG.
std::vector<double> Envelope(const std::vector<int16_t>& v, long lag = 0) {
  std::vector<double> e;
  for (size_t at = 0; at + 160 <= v.size(); at += 160) {
    double s = 0;
    for (size_t i = at; i < at + 160; ++i) {
      long j = static_cast<long>(i) + lag;
      double x = j >= 0 && j < static_cast<long>(v.size()) ? v[j] : 0.0;
      s += x * x;
    }
    e.push_back(10 * std::log10(s / 160 + 1));
  }
  return e;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= n, mb /= n;
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

// A 5.3 kbit/s frame (frame type 1) with random parameters.
std::vector<uint8_t> LowRateFrame(std::mt19937& rng) {
  std::vector<uint8_t> f(20);
  for (auto& b : f) b = static_cast<uint8_t>(rng());
  f[0] = static_cast<uint8_t>((f[0] & ~3) | 1);
  return f;
}

// A silence description frame (frame type 2): LSP indices and a gain.
std::vector<uint8_t> SidFrame(uint8_t gain) {
  return {static_cast<uint8_t>(0x10 | 2), 0x34, 0x56, static_cast<uint8_t>(gain << 2)};
}

}  // namespace

TEST(G7231Codec, SpeechKeepsItsLevelAndEnvelopeInFramesOf24Octets) {
  const auto& speech = Sentence();
  ASSERT_GT(speech.size(), 16000u);
  const auto frames = OurFrames(speech);
  ASSERT_EQ(frames.size(), speech.size() / 240);
  for (const auto& f : frames) {
    ASSERT_EQ(f.size(), 24u);
    EXPECT_EQ(f[0] & 3, 0);  // 6.3 kbit/s
  }
  const auto decoded = OurDecoding(frames);
  // Libavcodec's own decoder reads our frames as ours does.
  EXPECT_EQ(decoded, mediatest::lavc::DecodePackets(AV_CODEC_ID_G723_1, frames, 8000));
  // The level and the envelope come through (the codec's delay is under one window).
  const double levelDb = 20 * std::log10(Rms(decoded) / Rms(speech, 0, decoded.size()));
  EXPECT_NEAR(levelDb, 0.0, 1.5);
  double best = -1;
  for (long lag = 0; lag <= 320; lag += 40) best = std::max(best, Correlation(Envelope(speech), Envelope(decoded, lag)));
  EXPECT_GT(best, 0.9);
  std::printf("G.723.1 round trip: level %+.2f dB, envelope correlation %.3f\n", levelDb, best);
}

TEST(G7231Codec, LowRateAndSilenceFramesDecodeAsLibavcodecDecodesThem) {
  std::mt19937 rng(53);
  // Speech at 6.3 kbit/s, then 5.3 kbit/s frames, then silence description frames (comfort
  // noise), then speech again.
  auto frames = OurFrames(std::vector<int16_t>(Sentence().begin(), Sentence().begin() + 240 * 30));
  for (int i = 0; i < 20; ++i) frames.push_back(LowRateFrame(rng));
  for (int i = 0; i < 20; ++i) frames.push_back(SidFrame(static_cast<uint8_t>(10 + i % 3)));
  auto more = OurFrames(std::vector<int16_t>(Sentence().begin() + 240 * 30, Sentence().begin() + 240 * 60));
  frames.insert(frames.end(), more.begin(), more.end());
  for (const auto& f : frames) EXPECT_EQ(f.size(), G7231Codec::FrameBytes(f[0]));
  const auto ours = OurDecoding(frames);
  ASSERT_EQ(ours.size(), frames.size() * 240);
  EXPECT_EQ(ours, mediatest::lavc::DecodePackets(AV_CODEC_ID_G723_1, frames, 8000));
  // The silence description frames give quiet comfort noise, not silence and not speech.
  const double noise = Rms(ours, 240 * 52, 240 * 70);
  EXPECT_GT(noise, 1.0);
  EXPECT_LT(noise, Rms(ours, 0, 240 * 30) / 4);
}

TEST(G7231Capability, MaxAlSduAudioFramesAndSilenceSuppressionInBothForms) {
  G7231Capability cap(8, 1);
  h245::Capability set;
  ASSERT_TRUE(cap.OnSendingPDU(set));
  const auto& g = set.receiveAudioCapability().g7231();
  EXPECT_EQ(g.maxAl_sduAudioFrames, 8);
  EXPECT_FALSE(g.silenceSuppression);
  h245::DataType channel;
  ASSERT_TRUE(cap.OnSendingDataType(channel));
  EXPECT_EQ(channel.audioData().g7231().maxAl_sduAudioFrames, 1);
  // A peer's set: what it takes per packet becomes our receive count; silence suppression is
  // welcome (we decode its frames).
  h245::AudioCapability theirs;
  auto& tg = theirs.set_g7231();
  tg.maxAl_sduAudioFrames = 4;
  tg.silenceSuppression = true;
  G7231Capability peer;
  ASSERT_TRUE(peer.OnReceivedAudioPDU(theirs, false));
  EXPECT_EQ(peer.GetRxFramesInPacket(), 4u);
  EXPECT_EQ(peer.GetPayloadType(), 4);
  h245::AudioCapability other;
  other.set_g711Ulaw64k() = 20;
  EXPECT_FALSE(peer.OnReceivedAudioPDU(other, false));
}

// A packet may hold frames of every size: 24, 20 and 4 octets, taken apart at consecutive
// frame times; all of them played.
TEST(G7231Stream, MixedFramesInPacketsAreTakenApart) {
  mediatest::FakeBackend devices;
  SoundChannelSettings settings(&devices);
  const uint16_t base = static_cast<uint16_t>(54000 + (getpid() % 100) * 20);
  PortRange range(base, static_cast<uint16_t>(base + 19));
  RtpSession session;
  ASSERT_TRUE(session.Open(IpAddress::Loopback(), range));
  G7231Capability cap;
  AudioReceiver receiver(session, cap, cap.GetPayloadType());
  ASSERT_TRUE(receiver.Start([&](bool enc, unsigned size, Codec& codec) {
    return OpenSoundChannel(settings, enc, size, codec.SampleRate());
  }));
  ASSERT_TRUE(session.Start());
  UdpSocket peer;
  ASSERT_TRUE(peer.Open(IpAddress::Loopback(), range));
  const MediaAddress to = session.GetLocalDataAddress();

  std::mt19937 rng(4);
  const auto speech = OurFrames(std::vector<int16_t>(Sentence().begin(), Sentence().begin() + 240 * 30));
  RtpHeader h;
  h.payloadType = 4;
  h.ssrc = 77;
  h.timestamp = 1000;
  const auto start = std::chrono::steady_clock::now();
  int sent = 0;
  for (size_t i = 0; i + 1 < speech.size(); i += 3, ++sent) {
    // Three frames a packet: 6.3 kbit/s, 5.3 kbit/s, then a silence description.
    std::vector<uint8_t> datagram(kRtpHeaderSize);
    BuildRtpHeader(h, datagram.data());
    for (const auto& f : {speech[i], LowRateFrame(rng), SidFrame(12)}) datagram.insert(datagram.end(), f.begin(), f.end());
    std::this_thread::sleep_until(start + std::chrono::milliseconds(90 * sent));
    ASSERT_TRUE(peer.SendTo(datagram.data(), datagram.size(), to.ip, to.port));
    ++h.sequence;
    h.timestamp += 3 * 240;
  }
  std::this_thread::sleep_for(400ms);
  receiver.Stop();
  session.Close();
  EXPECT_EQ(receiver.PacketsRefused(), 0u);
  const auto stats = receiver.GetJitterBuffer().GetStats();
  EXPECT_GE(stats.frames, static_cast<uint64_t>(3 * sent - 3));
  std::lock_guard<std::mutex> lock(devices.playback->mutex);
  EXPECT_GT(Rms(devices.playback->samples), 100.0);
}
