// Helpers of the fast start tests: the fast start elements of the captured messages, the
// shape of an answered channel, and what tshark reads of a message.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "h323/h245/MediaAddress.h"
#include "h323/per/Codec.h"
#include "h323/signalling/SignalPDU.h"
#include "h323/tpkt/Tpkt.h"
#include "tests/h323pdu/TestFiles.h"

namespace testing_calls {

using namespace h323;

/// The fast start elements of the whole Q.931 message in fixture NAME.
inline std::vector<std::string> FastStartOf(const std::string& name) {
  H323SignalPDU pdu;
  std::string error;
  std::vector<uint8_t> data = h323test::fixture(name);
  EXPECT_TRUE(pdu.Decode(data, &error)) << name << ": " << error;
  const auto& body = pdu.GetBody();
  if (body.is_setup() && body.setup().fastStart) return *body.setup().fastStart;
  if (body.is_connect() && body.connect().fastStart) return *body.connect().fastStart;
  ADD_FAILURE() << name << " carries no fast start";
  return {};
}

inline h245::OpenLogicalChannel DecodeOlc(const std::string& element) {
  h245::OpenLogicalChannel olc;
  EXPECT_TRUE(per::decode(olc, reinterpret_cast<const uint8_t*>(element.data()), element.size()));
  return olc;
}

/// The H.225.0 logical channel parameters of OLC's reverse (REVERSE) or forward direction.
inline const h245::H2250LogicalChannelParameters* Params(const h245::OpenLogicalChannel& olc, bool reverse) {
  if (reverse) {
    if (!olc.reverseLogicalChannelParameters || !olc.reverseLogicalChannelParameters->multiplexParameters) return nullptr;
    return olc.reverseLogicalChannelParameters->multiplexParameters->if_h2250LogicalChannelParameters();
  }
  return olc.forwardLogicalChannelParameters.multiplexParameters.if_h2250LogicalChannelParameters();
}

/// What an answered channel looks like, for comparing ours with the established stack's.
struct Shape {
  int64_t number = 0;
  bool reverse = false;
  std::string dataType;
  bool mediaChannel = false, mediaControlChannel = false;
  bool operator==(const Shape&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Shape& s) {
  return os << "{channel " << s.number << (s.reverse ? " reverse " : " forward ") << s.dataType
            << (s.mediaChannel ? " media" : "") << (s.mediaControlChannel ? " control" : "") << "}";
}

inline Shape ShapeOf(const std::string& element) {
  h245::OpenLogicalChannel olc = DecodeOlc(element);
  Shape s;
  s.number = olc.forwardLogicalChannelNumber;
  s.reverse = olc.reverseLogicalChannelParameters.present;
  const auto& dataType = s.reverse ? olc.reverseLogicalChannelParameters->dataType : olc.forwardLogicalChannelParameters.dataType;
  if (const auto* audio = dataType.if_audioData()) s.dataType = audio->alternativeName();
  if (const auto* p = Params(olc, s.reverse)) {
    s.mediaChannel = p->mediaChannel.present;
    s.mediaControlChannel = p->mediaControlChannel.present;
  }
  return s;
}

/// The established stack's offer with its media addresses replaced by RTP and RTCP.
inline std::vector<std::string> OfferTo(const MediaAddress& rtp, const MediaAddress& rtcp) {
  std::vector<std::string> offer;
  for (const std::string& element : FastStartOf("faststart-setup.bin")) {
    h245::OpenLogicalChannel olc = DecodeOlc(element);
    for (bool reverse : {false, true}) {
      auto* p = const_cast<h245::H2250LogicalChannelParameters*>(Params(olc, reverse));
      if (p == nullptr) continue;
      if (p->mediaChannel) SetH245Address(*p->mediaChannel, rtp);
      if (p->mediaControlChannel) SetH245Address(*p->mediaControlChannel, rtcp);
    }
    std::vector<uint8_t> bytes = per::encode(olc);
    offer.emplace_back(bytes.begin(), bytes.end());
  }
  return offer;
}

inline int Shell(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    if (out) out->append(buf, n);
  return ::pclose(p);
}

/// The tshark fields of the one frame of a Q.931 message in TPKT on TCP 1720.
inline std::string TsharkFields(const std::vector<uint8_t>& q931, const std::string& fields, const std::string& name) {
  std::vector<uint8_t> frame = tpkt::frame(q931);
  std::ostringstream dump;
  for (size_t i = 0; i < frame.size(); ++i) {
    char buf[24];
    if (i % 16 == 0) {
      std::snprintf(buf, sizeof buf, "%s%06zx", i ? "\n" : "", i);
      dump << buf;
    }
    std::snprintf(buf, sizeof buf, " %02x", frame[i]);
    dump << buf;
  }
  dump << "\n";
  std::filesystem::path dir = std::filesystem::temp_directory_path() / (name + "-tshark-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "msg.txt") << dump.str();
  std::string out;
  if (Shell("text2pcap -q -T 1720,1720 '" + (dir / "msg.txt").string() + "' '" + (dir / "msg.pcap").string() +
            "' 2>&1") == 0)
    Shell("tshark -n -r '" + (dir / "msg.pcap").string() +
              "' -T fields -E separator=/t -E occurrence=a -E aggregator=, " + fields + " 2>/dev/null",
          &out);
  std::filesystem::remove_all(dir);
  return out;
}

}  // namespace testing_calls
