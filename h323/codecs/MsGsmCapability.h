// MsGsmCapability: "MS-GSM{sw}", Microsoft's GSM 06.10 in WAV49 framing (65-byte frames of 320
// samples), carried in H.245 as a non-standard audio capability: H.221 country 181,
// extension 0, manufacturer 21324, with a WAVEFORMATEX block for format tag 0x31 as data.
#pragma once

#include <string>

#include "h323/codecs/Capability.h"

namespace h323 {

class MsGsmCapability : public AudioCapability {
 public:
  MsGsmCapability() : AudioCapability(1, 1) {}

  std::unique_ptr<Capability> Clone() const override { return std::make_unique<MsGsmCapability>(*this); }
  std::string GetFormatName() const override { return "MS-GSM{sw}"; }
  /// The first dynamic RTP payload type.
  uint8_t GetPayloadType() const override { return 96; }
  std::unique_ptr<Codec> CreateCodec(Codec::Direction direction) const override;
  unsigned SamplesPerUnit() const override { return 320; }
  bool OnSendingAudioPDU(h245::AudioCapability& pdu, bool forChannel) const override;
  bool OnReceivedAudioPDU(const h245::AudioCapability& pdu, bool forChannel) override;

  /// The non-standard data block announced for MS-GSM.
  static std::string NonStandardData();
};

}  // namespace h323
