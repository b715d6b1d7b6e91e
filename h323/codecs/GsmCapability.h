// GsmCapability: "GSM-06.10{sw}", H.245 gsmFullRate; frames of 160 samples, 33 bytes each,
// counted in H.245 as the audio unit size in bytes.
#pragma once

#include "h323/codecs/Capability.h"

namespace h323 {

class GsmCapability : public AudioCapability {
 public:
  /// RX_FRAMES: frames accepted per packet; TX_FRAMES: frames sent per packet.
  explicit GsmCapability(unsigned rxFrames = 4, unsigned txFrames = 1) : AudioCapability(rxFrames, txFrames) {}

  std::unique_ptr<Capability> Clone() const override { return std::make_unique<GsmCapability>(*this); }
  std::string GetFormatName() const override { return "GSM-06.10{sw}"; }
  uint8_t GetPayloadType() const override { return 3; }
  std::unique_ptr<Codec> CreateCodec(Codec::Direction direction) const override;
  unsigned SamplesPerUnit() const override { return 160; }
  bool OnSendingAudioPDU(h245::AudioCapability& pdu, bool forChannel) const override;
  bool OnReceivedAudioPDU(const h245::AudioCapability& pdu, bool forChannel) override;
};

}  // namespace h323
