#include "h323/codecs/g7231/G7231Capability.h"

#include <algorithm>

#include "h323/codecs/g7231/G7231Codec.h"

namespace h323 {

std::unique_ptr<Codec> G7231Capability::CreateCodec(Codec::Direction direction) const {
  return std::make_unique<G7231Codec>(direction);
}

bool G7231Capability::OnSendingAudioPDU(h245::AudioCapability& pdu, bool forChannel) const {
  auto& g = pdu.set_g7231();
  g.maxAl_sduAudioFrames = std::clamp<int64_t>(forChannel ? GetTxFramesInPacket() : GetRxFramesInPacket(), 1, 256);
  g.silenceSuppression = false;
  return true;
}

bool G7231Capability::OnReceivedAudioPDU(const h245::AudioCapability& pdu, bool forChannel) {
  const auto* g = pdu.if_g7231();
  if (g == nullptr) return false;
  return TakeUnitsInPacket(&g->maxAl_sduAudioFrames, forChannel);
}

}  // namespace h323
