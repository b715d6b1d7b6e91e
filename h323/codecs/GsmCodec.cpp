#include "h323/codecs/GsmCodec.h"

#include <gsm.h>

#include <cstring>

#include "h323/codecs/gsm/GsmDecoder.h"
#include "h323/codecs/gsm/GsmEncoder.h"

namespace h323 {

GsmCodec::GsmCodec(Direction direction, Framing framing)
    : Codec(direction, framing == Framing::Standard ? "GSM-06.10{sw}" : "MS-GSM{sw}"), framing_(framing) {
  if (framing == Framing::Standard) {
    if (direction == Direction::Encoder)
      encoder_ = std::make_unique<gsm::Encoder>();
    else
      decoder_ = std::make_unique<gsm::Decoder>();
    return;
  }
  gsm_ = gsm_create();
  if (gsm_ != nullptr) {
    int on = 1;
    gsm_option(gsm_, GSM_OPT_WAV49, &on);
  }
}

GsmCodec::~GsmCodec() {
  if (gsm_ != nullptr) gsm_destroy(gsm_);
}

void GsmCodec::EncodeFrame(const int16_t* samples, uint8_t* out) {
  if (encoder_ != nullptr) {
    encoder_->Encode(samples, out);
    return;
  }
  if (gsm_ == nullptr) {
    std::memset(out, 0, BytesPerFrame());
    return;
  }
  // libgsm takes non-const input but does not change it.
  gsm_signal* in = const_cast<gsm_signal*>(reinterpret_cast<const gsm_signal*>(samples));
  // WAV49: the first half takes 32 bytes and a half, the second starts at byte 32.
  gsm_encode(gsm_, in, out);
  gsm_encode(gsm_, in + 160, out + 32);
}

bool GsmCodec::DecodeFrame(const uint8_t* data, int16_t* samples) {
  // The top nibble of the first byte is the GSM signature 0xD: the decoder refuses others.
  if (decoder_ != nullptr) return decoder_->Decode(data, samples);
  if (gsm_ == nullptr) return false;
  gsm_byte* in = const_cast<gsm_byte*>(data);
  bool ok = gsm_decode(gsm_, in, samples) == 0;
  ok = gsm_decode(gsm_, in + 33, samples + 160) == 0 && ok;
  return ok;
}

}  // namespace h323
