// G7231Capability: "G.723.1{sw}", H.245 g7231 (maxAl-sduAudioFrames: frames per packet,
// silenceSuppression: we send no silence description frames, we take them), RTP payload
// type 4, 30 ms frames.
#pragma once

#include "h323/codecs/Capability.h"

namespace h323 {

class G7231Capability : public AudioCapability {
 public:
  /// RXFRAMES: most frames a packet may bring us; TXFRAMES: frames we send in one.
  explicit G7231Capability(unsigned rxFrames = 8, unsigned txFrames = 1) : AudioCapability(rxFrames, txFrames) {}

  std::unique_ptr<Capability> Clone() const override { return std::make_unique<G7231Capability>(*this); }
  std::string GetFormatName() const override { return "G.723.1{sw}"; }
  uint8_t GetPayloadType() const override { return 4; }
  std::unique_ptr<Codec> CreateCodec(Codec::Direction direction) const override;
  unsigned SamplesPerUnit() const override { return 240; }
  bool OnSendingAudioPDU(h245::AudioCapability& pdu, bool forChannel) const override;
  bool OnReceivedAudioPDU(const h245::AudioCapability& pdu, bool forChannel) override;
};

}  // namespace h323
