#include "h323/media/CallQuality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace h323 {
namespace {

// Equipment impairment and loss robustness of our codecs under random loss. A lost frame is
// concealed (a fading repetition of the last pitch period), so G.711 takes the robustness of
// G.711 with loss concealment (25.1). GSM full rate's Bpl is not tabulated; 10 is taken. iLBC
// is not in the tables at hand either and stays "unknown" rather than guessed.
const CodecImpairment kCodecs[] = {
    {"G.711", 0.0, 25.1},
    {"GSM-06.10", 20.0, 10.0},
    {"MS-GSM", 20.0, 10.0},
    {"G.723.1", 15.0, 16.1},  // at 6.3 kbit/s, what we send
};

// The basic signal-to-noise ratio minus the simultaneous impairment, with every other
// parameter at its default.
constexpr double kR0MinusIs = 93.2;

}  // namespace

const CodecImpairment* FindCodecImpairment(const std::string& formatName) {
  for (const auto& c : kCodecs)
    if (formatName.compare(0, std::strlen(c.formatPrefix), c.formatPrefix) == 0) return &c;
  return nullptr;
}

double RFactor(double ie, double bpl, double lossPercent, double oneWayDelayMs) {
  const double ppl = std::clamp(lossPercent, 0.0, 100.0);
  const double ieEff = ie + (95.0 - ie) * ppl / (ppl + bpl);
  // Delay impairment, the usual fit of the E-model's curve for an echo-free connection.
  const double d = std::max(0.0, oneWayDelayMs);
  const double id = 0.024 * d + (d > 177.3 ? 0.11 * (d - 177.3) : 0.0);
  return kR0MinusIs - id - ieEff;
}

double MosFromR(double r) {
  if (r <= 0) return 1.0;
  if (r >= 100) return 4.5;
  // The cubic dips below 1 for R under 6.5: no score is worse than 1.
  return std::clamp(1.0 + 0.035 * r + r * (r - 60.0) * (100.0 - r) * 7e-6, 1.0, 4.5);
}

std::string CallQuality::ToString() const {
  if (!known) return "unknown";
  char text[160];
  std::snprintf(text, sizeof text, "MOS %.1f (R %.0f), loss %.1f%%, jitter %.0f ms, round trip %d ms", mos, rFactor,
                lossPercent, jitterMs, roundTripMs);
  return text;
}

CallQuality EstimateCallQuality(const std::string& formatName, const RtpSession::Statistics& s,
                                double playoutDelayMs, double frameMs) {
  CallQuality q;
  // Loss of the stream we receive (over the call) and what the peer reports of ours; the call
  // is as good as its worse direction.
  const uint64_t expected = s.packetsReceived + static_cast<uint64_t>(std::max<int64_t>(0, s.packetsLost));
  if (expected > 0) q.lossPercent = 100.0 * static_cast<double>(std::max<int64_t>(0, s.packetsLost)) / expected;
  // The peer's count since the stream began (steadier than the fraction of its last interval).
  if (s.remoteLost >= 0 && s.remoteLostOf > 0)
    q.lossPercent = std::max(q.lossPercent, std::min(100.0, 100.0 * static_cast<double>(s.remoteLost) / s.remoteLostOf));
  if (s.packetsReceived > 0) q.jitterMs = s.jitterMs;
  q.roundTripMs = s.roundTripMs;
  const CodecImpairment* codec = FindCodecImpairment(formatName);
  const bool sane = q.lossPercent >= 0 && q.lossPercent <= 100 && q.jitterMs >= 0 && q.jitterMs < 10000 &&
                    q.roundTripMs >= 0 && q.roundTripMs < 10000 && playoutDelayMs >= 0 && frameMs >= 0;
  if (codec == nullptr || !sane) return q;
  const double oneWay = q.roundTripMs / 2.0 + playoutDelayMs + frameMs;
  q.rFactor = RFactor(codec->ie, codec->bpl, q.lossPercent, oneWay);
  q.mos = MosFromR(q.rFactor);
  q.known = std::isfinite(q.rFactor);
  return q;
}

}  // namespace h323
