#include "h323/codecs/GsmCodec.h"

#include "h323/codecs/gsm/GsmDecoder.h"
#include "h323/codecs/gsm/GsmEncoder.h"
#include "h323/codecs/gsm/GsmFrame.h"

namespace h323 {

GsmCodec::GsmCodec(Direction direction, Framing framing)
    : Codec(direction, framing == Framing::Standard ? "GSM-06.10{sw}" : "MS-GSM{sw}"), framing_(framing) {
  if (direction == Direction::Encoder)
    encoder_ = std::make_unique<gsm::Encoder>();
  else
    decoder_ = std::make_unique<gsm::Decoder>();
}

GsmCodec::~GsmCodec() = default;

void GsmCodec::EncodeFrame(const int16_t* samples, uint8_t* out) {
  if (framing_ == Framing::Standard) {
    encoder_->Encode(samples, out);
    return;
  }
  const gsm::FrameParams first = encoder_->EncodeParams(samples);
  const gsm::FrameParams second = encoder_->EncodeParams(samples + gsm::kFrameSamples);
  gsm::PackWav49(first, second, out);
}

bool GsmCodec::DecodeFrame(const uint8_t* data, int16_t* samples) {
  if (decoder_ == nullptr) return false;
  // The plain form starts with the GSM signature 0xD in the top nibble: the decoder refuses
  // others. The WAV49 form has no signature: any 65 bytes decode.
  if (framing_ == Framing::Standard) return decoder_->Decode(data, samples);
  gsm::FrameParams first, second;
  gsm::UnpackWav49(data, first, second);
  decoder_->DecodeParams(first, samples);
  decoder_->DecodeParams(second, samples + gsm::kFrameSamples);
  return true;
}

}  // namespace h323
