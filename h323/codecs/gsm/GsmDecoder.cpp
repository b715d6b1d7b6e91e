#include "h323/codecs/gsm/GsmDecoder.h"

#include "h323/codecs/gsm/GsmArith.h"
#include "h323/codecs/gsm/GsmRpe.h"

namespace h323::gsm {

bool Decoder::Decode(const uint8_t* in, int16_t* out) {
  FrameParams p;
  if (!UnpackFrame(in, p)) return false;
  DecodeParams(p, out);
  return true;
}

void Decoder::DecodeParams(const FrameParams& p, int16_t* out) {
  int16_t wt[kFrameSamples];
  for (int j = 0; j < kSubframes; ++j) {
    int16_t erp[kSubframeSamples];
    RpeDecode(p.xmaxc[j], p.mc[j], p.xmc.data() + j * kPulses, erp);
    longTerm_.Filter(p.nc[j], p.bc[j], erp, wt + j * kSubframeSamples);
  }
  const Lars larpp = DecodeLars(p.larc);
  shortTerm_.Filter(prevLarpp_, larpp, wt, out);
  prevLarpp_ = larpp;

  // De-emphasis, then back to full scale with the three low bits cleared.
  int16_t msr = msr_;
  for (int k = 0; k < kFrameSamples; ++k) {
    msr = Add(out[k], MultR(msr, 28180));
    out[k] = static_cast<int16_t>(Add(msr, msr) & 0xFFF8);
  }
  msr_ = msr;
}

}  // namespace h323::gsm
