// G711Capability: "G.711-ALaw-64k{sw}" and "G.711-uLaw-64k{sw}", H.245 g711Alaw64k and
// g711Ulaw64k. H.245 counts G.711 packets in milliseconds (8 samples each).
#pragma once

#include "h323/codecs/Capability.h"
#include "h323/codecs/G711Codec.h"

namespace h323 {

class G711Capability : public AudioCapability {
 public:
  /// RX_MS: longest packet accepted; TX_MS: packet length sent (milliseconds).
  explicit G711Capability(G711Codec::Law law, unsigned rxMs = 60, unsigned txMs = 20)
      : AudioCapability(rxMs, txMs), law_(law) {}

  std::unique_ptr<Capability> Clone() const override { return std::make_unique<G711Capability>(*this); }
  std::string GetFormatName() const override;
  uint8_t GetPayloadType() const override { return law_ == G711Codec::Law::ALaw ? 8 : 0; }
  std::unique_ptr<Codec> CreateCodec(Codec::Direction direction) const override;
  unsigned SamplesPerUnit() const override { return 8; }
  bool OnSendingAudioPDU(h245::AudioCapability& pdu, bool forChannel) const override;
  bool OnReceivedAudioPDU(const h245::AudioCapability& pdu, bool forChannel) override;
  G711Codec::Law GetLaw() const { return law_; }

 private:
  G711Codec::Law law_;
};

}  // namespace h323
