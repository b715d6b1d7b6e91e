// UserInputCapability: the ways of sending key presses in H.245 UserInputIndication that a
// terminal accepts ("UserInput/basicString", "UserInput/dtmf", ...).
#pragma once

#include "h323/codecs/Capability.h"

namespace h323 {

class UserInputCapability : public Capability {
 public:
  enum class SubType { BasicString, IA5String, GeneralString, SignalToneH245, HookFlashH245 };
  static constexpr int kNumSubTypes = 5;

  explicit UserInputCapability(SubType subType) : subType_(subType) {}

  std::unique_ptr<Capability> Clone() const override { return std::make_unique<UserInputCapability>(*this); }
  MainType GetMainType() const override { return MainType::UserInput; }
  std::string GetFormatName() const override;
  bool OnSendingPDU(h245::Capability& pdu) const override;
  bool OnReceivedPDU(const h245::Capability& pdu) override;
  SubType GetSubType() const { return subType_; }

 private:
  SubType subType_;
};

}  // namespace h323
