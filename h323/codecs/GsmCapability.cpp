#include "h323/codecs/GsmCapability.h"

#include <algorithm>

#include "h323/codecs/GsmCodec.h"

namespace h323 {

std::unique_ptr<Codec> GsmCapability::CreateCodec(Codec::Direction direction) const {
  return std::make_unique<GsmCodec>(direction, GsmCodec::Framing::Standard);
}

bool GsmCapability::OnSendingAudioPDU(h245::AudioCapability& pdu, bool forChannel) const {
  auto& gsm = pdu.set_gsmFullRate();
  unsigned frames = forChannel ? GetTxFramesInPacket() : GetRxFramesInPacket();
  gsm.audioUnitSize = std::clamp<int64_t>(static_cast<int64_t>(frames) * 33, 33, 256);
  gsm.comfortNoise = false;
  gsm.scrambled = false;
  return true;
}

bool GsmCapability::OnReceivedAudioPDU(const h245::AudioCapability& pdu, bool forChannel) {
  auto* gsm = pdu.if_gsmFullRate();
  if (gsm == nullptr) return false;
  unsigned frames = static_cast<unsigned>(std::max<int64_t>(gsm->audioUnitSize / 33, 1));
  if (forChannel)
    SetTxFramesInPacket(frames);
  else
    SetRxFramesInPacket(frames);
  return true;
}

}  // namespace h323
