#include "h323/codecs/gsm/GsmEncoder.h"

#include <cstring>

#include "h323/codecs/gsm/GsmArith.h"
#include "h323/codecs/gsm/GsmRpe.h"

namespace h323::gsm {

void Encoder::Preprocess(const int16_t* in, int16_t* s) {
  // Downscaling and offset compensation: a high-pass whose 32-bit state is split into high
  // and low parts (each kept to 16 bits as the reference does, which matters only at full
  // scale). |s1| <= 32764 and |msp| <= 32768, so the sums stay below 2^31 - 2^20 and need no
  // saturation.
  int16_t sof[kFrameSamples + 1];
  sof[0] = mp_;
  int16_t z1 = z1_;
  int32_t lz2 = lz2_;
  for (int k = 0; k < kFrameSamples; ++k) {
    const int16_t so = static_cast<int16_t>((in[k] >> 3) << 2);
    const int32_t s1 = so - z1;
    z1 = so;
    const int16_t msp = static_cast<int16_t>(lz2 >> 15);
    const int16_t lsp = static_cast<int16_t>(lz2 - (int32_t{msp} << 15));
    lz2 = int32_t{msp} * 32735 + (s1 << 15) + MultR(lsp, 32735);
    sof[k + 1] = static_cast<int16_t>((lz2 + 16384) >> 15);
  }
  z1_ = z1;
  lz2_ = lz2;
  // Pre-emphasis.
  for (int k = 0; k < kFrameSamples; ++k) s[k] = Add(sof[k + 1], MultR(sof[k], -28180));
  mp_ = sof[kFrameSamples];
}

FrameParams Encoder::EncodeParams(const int16_t* in) {
  FrameParams p;
  int16_t s[kFrameSamples];
  Preprocess(in, s);
  AnalyseLpc(s, p.larc);
  const Lars larpp = DecodeLars(p.larc);
  shortTerm_.Filter(prevLarpp_, larpp, s);
  prevLarpp_ = larpp;

  int16_t* dp = dp_.data() + kMaxLag;
  for (int j = 0; j < kSubframes; ++j) {
    const int16_t* d = s + j * kSubframeSamples;
    FindLtpParameters(d, dp, p.nc[j], p.bc[j], vectorised_);
    int16_t dpp[kSubframeSamples], e[kSubframeSamples];
    LtpAnalysisFilter(p.bc[j], p.nc[j], dp, d, dpp, e);
    RpeEncode(e, p.xmaxc[j], p.mc[j], p.xmc.data() + j * kPulses, vectorised_);
    for (int k = 0; k < kSubframeSamples; ++k) dp[k] = Add(e[k], dpp[k]);
    std::memmove(dp_.data(), dp_.data() + kSubframeSamples, kMaxLag * sizeof(int16_t));
  }
  return p;
}

void Encoder::Encode(const int16_t* in, uint8_t* out) { PackFrame(EncodeParams(in), out); }

}  // namespace h323::gsm
