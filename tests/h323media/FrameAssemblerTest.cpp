// FrameAssembler: packets of a sample-based stream (G.711 and G.722: 8 octets a millisecond,
// frames of 80 octets) of any size become whole frames at the right timestamps, in order or
// not, with duplicates, across the wrap of the timestamp; a lost packet gives up only the
// frames it touched; a jump of the timestamps starts the frames afresh.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "h323/rtp/FrameAssembler.h"

using namespace h323;

namespace {

constexpr unsigned kFrame = 80;  // octets (10 ms of G.711 or G.722)

struct Packet {
  uint32_t timestamp;
  std::vector<uint8_t> octets;
};

// STREAM cut into packets of OCTETS each (the last one shorter), the first at FIRST.
std::vector<Packet> Cut(const std::vector<uint8_t>& stream, size_t octets, uint32_t first) {
  std::vector<Packet> packets;
  for (size_t at = 0; at < stream.size(); at += octets) {
    const size_t n = std::min(octets, stream.size() - at);
    packets.push_back({first + static_cast<uint32_t>(at), std::vector<uint8_t>(stream.begin() + at, stream.begin() + at + n)});
  }
  return packets;
}

std::vector<uint8_t> RandomStream(size_t octets, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(octets);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// The frames PACKETS make, by timestamp; fails on a frame handed on twice.
std::map<uint32_t, std::vector<uint8_t>> Assemble(FrameAssembler& assembler, const std::vector<Packet>& packets) {
  std::map<uint32_t, std::vector<uint8_t>> frames;
  for (const Packet& p : packets)
    assembler.Put(p.timestamp, p.octets.data(), p.octets.size(), [&](uint32_t ts, const uint8_t* frame) {
      EXPECT_EQ(frames.count(ts), 0u) << "frame " << ts << " handed on twice";
      frames[ts] = std::vector<uint8_t>(frame, frame + kFrame);
    });
  return frames;
}

class PacketSizes : public ::testing::TestWithParam<unsigned> {};

}  // namespace

// 1, 7, 10 and 30 ms packets, starting just before the timestamp wraps.
TEST_P(PacketSizes, EveryFrameWholeAtItsTimestamp) {
  const unsigned ms = GetParam();
  const uint32_t first = 0xFFFFFF00u;
  const std::vector<uint8_t> stream = RandomStream(200 * kFrame, ms);  // 2 s
  for (bool shuffled : {false, true}) {
    SCOPED_TRACE(shuffled ? "reordered" : "in order");
    std::vector<Packet> packets = Cut(stream, 8 * ms, first);
    if (shuffled) {
      // Packets swapped with a neighbour up to 30 ms away (the first one, which sets where the
      // frames begin, stays first).
      std::mt19937 rng(ms);
      const size_t reach = std::max<size_t>(1, 30 / ms);
      for (size_t i = 1; i + reach < packets.size(); i += reach + 1)
        std::swap(packets[i], packets[i + std::uniform_int_distribution<size_t>(1, reach)(rng)]);
    }
    FrameAssembler assembler(kFrame);
    const auto frames = Assemble(assembler, packets);
    ASSERT_EQ(frames.size(), stream.size() / kFrame);
    for (size_t k = 0; k < stream.size() / kFrame; ++k) {
      const uint32_t ts = first + static_cast<uint32_t>(k * kFrame);
      ASSERT_EQ(frames.count(ts), 1u) << "frame " << k;
      EXPECT_TRUE(std::equal(stream.begin() + k * kFrame, stream.begin() + (k + 1) * kFrame, frames.at(ts).begin()))
          << "frame " << k;
    }
    EXPECT_EQ(assembler.FramesGivenUp(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Milliseconds, PacketSizes, ::testing::Values(1u, 7u, 10u, 30u),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

TEST(FrameAssembler, DuplicatesAreTakenOnce) {
  const std::vector<uint8_t> stream = RandomStream(20 * kFrame, 3);
  std::vector<Packet> packets;
  for (const Packet& p : Cut(stream, 56, 1000)) {
    packets.push_back(p);
    packets.push_back(p);  // every 7 ms packet twice
  }
  FrameAssembler assembler(kFrame);
  const auto frames = Assemble(assembler, packets);
  EXPECT_EQ(frames.size(), 20u);
  EXPECT_EQ(assembler.FramesGivenUp(), 0u);
}

TEST(FrameAssembler, ALostPacketGivesUpOnlyTheFramesItTouched) {
  const std::vector<uint8_t> stream = RandomStream(40 * kFrame, 5);
  std::vector<Packet> packets = Cut(stream, 56, 0);  // 7 ms packets
  // Packet 21 holds octets 1176..1231: the end of frame 14 and the start of frame 15.
  packets.erase(packets.begin() + 21);
  FrameAssembler assembler(kFrame);
  const auto frames = Assemble(assembler, packets);
  EXPECT_EQ(frames.size(), 38u);
  EXPECT_EQ(frames.count(14 * kFrame), 0u);
  EXPECT_EQ(frames.count(15 * kFrame), 0u);
  EXPECT_EQ(assembler.FramesGivenUp(), 2u);
}

TEST(FrameAssembler, AJumpOfTheTimestampsStartsTheFramesAfresh) {
  const std::vector<uint8_t> first = RandomStream(10 * kFrame, 7), second = RandomStream(10 * kFrame, 8);
  std::vector<Packet> packets = Cut(first, 8, 500);
  // A new talk spurt a long way on, not on a frame boundary of the first.
  const uint32_t later = 500 + 10 * kFrame + 40 * kFrame + 37;
  for (const Packet& p : Cut(second, 8, later)) packets.push_back(p);
  FrameAssembler assembler(kFrame);
  const auto frames = Assemble(assembler, packets);
  ASSERT_EQ(frames.size(), 20u);
  for (size_t k = 0; k < 10; ++k) {
    ASSERT_EQ(frames.count(later + static_cast<uint32_t>(k * kFrame)), 1u) << k;
    EXPECT_TRUE(std::equal(second.begin() + k * kFrame, second.begin() + (k + 1) * kFrame,
                           frames.at(later + static_cast<uint32_t>(k * kFrame)).begin()));
  }
  EXPECT_EQ(assembler.FramesGivenUp(), 0u);
}
