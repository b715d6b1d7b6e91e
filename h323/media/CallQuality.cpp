#include "h323/media/CallQuality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace h323 {
namespace {

// Equipment impairment and loss robustness of our codecs under random loss (ITU-T G.113's
// provisional planning values where it has them). A lost frame is concealed (a fading
// repetition of the last pitch period), so G.711 takes the robustness of G.711 with loss
// concealment (25.1). GSM full rate's Bpl is not tabulated; 10 is taken. G.723.1: Ie 15 at
// 6.3 kbit/s and 19 at 5.3 kbit/s, Bpl 16.1 (given for 6.3 kbit/s, taken for both).
//
// iLBC has no values in G.113; the estimate taken here: without loss it codes about as well as
// G.729A (Ie 11), and as its frames are coded independently its loss behaves like G.711's
// with concealment (Bpl 25.1). Both modes (20 ms at 15.2 kbit/s, 30 ms at 13.33 kbit/s) get the
// same row; the 30 ms frame adds its length to the delay.
//
// G.722 at 64 kbit/s is rated on the wideband scale of G.107.1: Ie,wb 13 (G.113's wideband
// value); its Bpl is not tabulated, and as its loss is concealed as G.711's, 25.1 is taken.
const CodecImpairment kCodecs[] = {
    {"G.711", 0.0, 25.1},
    {"GSM-06.10", 20.0, 10.0},
    {"MS-GSM", 20.0, 10.0},
    {"iLBC", 11.0, 25.1},
    {"G.723.1-5k3", 19.0, 16.1},
    {"G.723.1", 15.0, 16.1},
    {"G.722-64k", 13.0, 25.1, true},
};

// The basic signal-to-noise ratio minus the simultaneous impairment, with every other
// parameter at its default.
constexpr double kR0MinusIs = 93.2;
// The same on the wideband scale, and the factor between the two scales.
constexpr double kR0Wideband = 129.0;
constexpr double kWidebandScale = 1.29;

// Delay impairment, the usual fit of the E-model's curve for an echo-free connection.
double DelayImpairment(double oneWayDelayMs) {
  const double d = std::max(0.0, oneWayDelayMs);
  return 0.024 * d + (d > 177.3 ? 0.11 * (d - 177.3) : 0.0);
}

// The effective equipment impairment at PPL percent random loss on a scale whose full
// impairment is FULL.
double EffectiveImpairment(double ie, double bpl, double lossPercent, double full) {
  const double ppl = std::clamp(lossPercent, 0.0, 100.0);
  return ie + (full - ie) * ppl / (ppl + bpl);
}

}  // namespace

const CodecImpairment* FindCodecImpairment(const std::string& formatName) {
  for (const auto& c : kCodecs)
    if (formatName.compare(0, std::strlen(c.formatPrefix), c.formatPrefix) == 0) return &c;
  return nullptr;
}

double RFactor(double ie, double bpl, double lossPercent, double oneWayDelayMs) {
  return kR0MinusIs - DelayImpairment(oneWayDelayMs) - EffectiveImpairment(ie, bpl, lossPercent, 95.0);
}

double RFactorWideband(double ie, double bpl, double lossPercent, double oneWayDelayMs) {
  const double rWideband = kR0Wideband - EffectiveImpairment(ie, bpl, lossPercent, kR0Wideband);
  return rWideband / kWidebandScale - DelayImpairment(oneWayDelayMs);
}

double MosFromR(double r) {
  if (r <= 0) return 1.0;
  if (r >= 100) return 4.5;
  // The cubic dips below 1 for R under 6.5: no score is worse than 1.
  return std::clamp(1.0 + 0.035 * r + r * (r - 60.0) * (100.0 - r) * 7e-6, 1.0, 4.5);
}

std::string CallQuality::ToString() const {
  if (!AnyMeasured()) return "unknown";
  char mosText[32] = "-", loss[32] = "-", jitter[32] = "-", roundTrip[32] = "-";
  if (known) std::snprintf(mosText, sizeof mosText, "%.1f (R %.0f)", mos, rFactor);
  if (lossPercent >= 0) std::snprintf(loss, sizeof loss, "%.1f", lossPercent);
  if (jitterMs >= 0) std::snprintf(jitter, sizeof jitter, "%.0f", jitterMs);
  if (roundTripMs >= 0) std::snprintf(roundTrip, sizeof roundTrip, "%d", roundTripMs);
  char text[200];
  std::snprintf(text, sizeof text, "MOS %s, loss %s%%, jitter %s ms, round trip %s ms", mosText, loss, jitter,
                roundTrip);
  return text;
}

CallQuality EstimateCallQuality(const std::string& formatName, const RtpSession::Statistics& s,
                                double playoutDelayMs, double frameMs) {
  CallQuality q;
  // Loss of the stream we receive (over the call) and what the peer reports of ours; the call
  // is as good as its worse direction. Packets refused as coming from another source than the
  // accepted one were not heard: they count as lost.
  const uint64_t lost = static_cast<uint64_t>(std::max<int64_t>(0, s.packetsLost)) + s.rtpRefused;
  const uint64_t expected = s.packetsReceived + lost;
  if (expected > 0) q.lossPercent = 100.0 * static_cast<double>(lost) / static_cast<double>(expected);
  // The peer's count since the stream began (steadier than the fraction of its last interval).
  if (s.remoteLost >= 0 && s.remoteLostOf > 0)
    q.lossPercent = std::max(q.lossPercent, std::min(100.0, 100.0 * static_cast<double>(s.remoteLost) / s.remoteLostOf));
  if (s.packetsReceived > 0 && s.jitterMs >= 0 && s.jitterMs < 10000) q.jitterMs = s.jitterMs;
  if (s.roundTripMs >= 0 && s.roundTripMs < 10000) q.roundTripMs = s.roundTripMs;
  const CodecImpairment* codec = FindCodecImpairment(formatName);
  const bool sane = q.lossPercent >= 0 && q.lossPercent <= 100 && q.jitterMs >= 0 && q.roundTripMs >= 0 &&
                    playoutDelayMs >= 0 && frameMs >= 0;
  if (codec == nullptr || !sane) return q;
  const double oneWay = q.roundTripMs / 2.0 + playoutDelayMs + frameMs;
  q.rFactor = codec->wideband ? RFactorWideband(codec->ie, codec->bpl, q.lossPercent, oneWay)
                              : RFactor(codec->ie, codec->bpl, q.lossPercent, oneWay);
  q.mos = MosFromR(q.rFactor);
  q.known = std::isfinite(q.rFactor);
  return q;
}

}  // namespace h323
