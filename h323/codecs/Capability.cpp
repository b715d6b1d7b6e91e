#include "h323/codecs/Capability.h"

namespace h323 {

bool AudioCapability::OnSendingPDU(h245::Capability& pdu) const {
  return OnSendingAudioPDU(pdu.set_receiveAudioCapability(), false);
}

bool AudioCapability::OnReceivedPDU(const h245::Capability& pdu) {
  if (auto* a = pdu.if_receiveAudioCapability()) return OnReceivedAudioPDU(*a, false);
  if (auto* a = pdu.if_receiveAndTransmitAudioCapability()) return OnReceivedAudioPDU(*a, false);
  return false;
}

bool AudioCapability::OnSendingDataType(h245::DataType& pdu) const {
  return OnSendingAudioPDU(pdu.set_audioData(), true);
}

bool AudioCapability::OnReceivedDataType(const h245::DataType& pdu) {
  if (auto* a = pdu.if_audioData()) return OnReceivedAudioPDU(*a, true);
  return false;
}

}  // namespace h323
