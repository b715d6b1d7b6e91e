// CallQuality: an estimate of how a call sounds, after the E-model's simplified form: the
// transmission rating R from the codec's equipment impairment (Ie) and its robustness to
// random packet loss (Bpl), the packet loss and the one-way delay, and the mean opinion score
// (MOS, 1 to 4.5) that R maps to. A wideband codec is rated on the wideband scale (R up to 129)
// and its R scaled down by 1.29 onto the narrowband one, so that every MOS reads alike. The
// codec table is keyed by format name; a codec added later brings its row. Packets refused
// because they came from another source than the accepted one count as lost: the user did not
// hear them. Loss, jitter and round trip are given as soon as each is measured; the MOS needs
// all three and the codec's row.
#pragma once

#include <string>

#include "h323/rtp/RtpSession.h"

namespace h323 {

/// What the E-model needs to know of a codec.
struct CodecImpairment {
  const char* formatPrefix;  ///< the start of the codec's format name ("GSM-06.10", "G.711")
  double ie;                 ///< equipment impairment factor without loss
  double bpl;                ///< packet-loss robustness factor (random loss)
  bool wideband = false;     ///< IE and BPL are on the wideband scale (R up to 129)
};

/// The row of FORMATNAME's codec; null when the table has none.
const CodecImpairment* FindCodecImpairment(const std::string& formatName);

/// R for a codec with IE and BPL, LOSSPERCENT random packet loss and ONEWAYDELAYMS mouth to
/// ear.
double RFactor(double ie, double bpl, double lossPercent, double oneWayDelayMs);
/// R on the narrowband scale for a wideband codec with IE and BPL on the wideband scale: the
/// wideband rating (at most 129) divided by 1.29, the delay impairment taken as for narrowband.
double RFactorWideband(double ie, double bpl, double lossPercent, double oneWayDelayMs);
/// The MOS that R maps to (1 to 4.5).
double MosFromR(double r);

struct CallQuality {
  bool known = false;     ///< the MOS is known (false: no codec row, no reports yet, or absurd input)
  double rFactor = 0;
  double mos = 0;
  double lossPercent = -1;  ///< the worse direction's packet loss; -1 unknown
  double jitterMs = -1;     ///< interarrival jitter of the stream we receive; -1 unknown
  int roundTripMs = -1;     ///< from RTCP; -1 unknown

  /// True when at least one of loss, jitter and round trip is measured.
  bool AnyMeasured() const { return lossPercent >= 0 || jitterMs >= 0 || roundTripMs >= 0; }
  /// "MOS 4.1 (R 82), loss 0.5%, jitter 3 ms, round trip 12 ms" ("-" for what is not known
  /// yet), or "unknown" when nothing is measured.
  std::string ToString() const;
};

/// The quality of a call using FORMATNAME's codec, from its RTP session's statistics S and the
/// playout delay of its jitter buffer (ms; the codec's frame and the jitter buffer add to half
/// the round trip).
CallQuality EstimateCallQuality(const std::string& formatName, const RtpSession::Statistics& s,
                                double playoutDelayMs, double frameMs);

}  // namespace h323
