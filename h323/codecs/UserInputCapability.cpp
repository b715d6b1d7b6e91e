#include "h323/codecs/UserInputCapability.h"

namespace h323 {
namespace {

using H245Cap = h245::UserInputCapability;

uint32_t ChoiceOf(UserInputCapability::SubType t) {
  switch (t) {
    case UserInputCapability::SubType::BasicString: return H245Cap::e_basicString;
    case UserInputCapability::SubType::IA5String: return H245Cap::e_iA5String;
    case UserInputCapability::SubType::GeneralString: return H245Cap::e_generalString;
    case UserInputCapability::SubType::SignalToneH245: return H245Cap::e_dtmf;
    case UserInputCapability::SubType::HookFlashH245: return H245Cap::e_hookflash;
  }
  return H245Cap::e_basicString;
}

}  // namespace

std::string UserInputCapability::GetFormatName() const {
  switch (subType_) {
    case SubType::BasicString: return "UserInput/basicString";
    case SubType::IA5String: return "UserInput/iA5String";
    case SubType::GeneralString: return "UserInput/generalString";
    case SubType::SignalToneH245: return "UserInput/dtmf";
    case SubType::HookFlashH245: return "UserInput/hookflash";
  }
  return "UserInput";
}

bool UserInputCapability::OnSendingPDU(h245::Capability& pdu) const {
  pdu.set_receiveAndTransmitUserInputCapability().select(ChoiceOf(subType_));
  return true;
}

bool UserInputCapability::OnReceivedPDU(const h245::Capability& pdu) {
  const H245Cap* cap = pdu.if_receiveUserInputCapability();
  if (cap == nullptr) cap = pdu.if_receiveAndTransmitUserInputCapability();
  return cap != nullptr && cap->which() == ChoiceOf(subType_);
}

}  // namespace h323
