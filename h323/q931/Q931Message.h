// Q931Message: a Q.931 message as H.225.0 call signalling uses it.
//
// Protocol discriminator 0x08, a call reference (two octets in H.323) with its flag, the
// message type and the information elements in ascending code order. Elements are kept as raw
// contents, so elements this code does not interpret pass through unchanged; typed helpers
// build and read the ones the stack uses. The User-user element (0x7E) has a two-octet length
// and carries H323-UserInformation behind protocol discriminator 5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace h323::q931 {

/// Message types.
enum class MessageType : uint8_t {
  Alerting = 0x01,
  CallProceeding = 0x02,
  Progress = 0x03,
  Setup = 0x05,
  Connect = 0x07,
  ReleaseComplete = 0x5a,
  Facility = 0x62,
  Notify = 0x6e,
  StatusEnquiry = 0x75,
  Information = 0x7b,
  Status = 0x7d,
};

/// Information element codes (codeset 0).
namespace ie {
inline constexpr uint8_t BearerCapability = 0x04;
inline constexpr uint8_t Cause = 0x08;
inline constexpr uint8_t CallState = 0x14;
inline constexpr uint8_t Facility = 0x1c;
inline constexpr uint8_t ProgressIndicator = 0x1e;
inline constexpr uint8_t NotificationIndicator = 0x27;
inline constexpr uint8_t Display = 0x28;
inline constexpr uint8_t Keypad = 0x2c;
inline constexpr uint8_t Signal = 0x34;
inline constexpr uint8_t ConnectedNumber = 0x4c;
inline constexpr uint8_t CallingPartyNumber = 0x6c;
inline constexpr uint8_t CalledPartyNumber = 0x70;
inline constexpr uint8_t UserUser = 0x7e;
}  // namespace ie

/// Protocol discriminator of the User-user element for H.225.0 (X.208/X.209 coded).
inline constexpr uint8_t kUserUserProtocol = 5;

/// One information element: single-octet elements (code >= 0x80) have no contents.
struct InformationElement {
  uint8_t code = 0;
  std::string contents;
  bool operator==(const InformationElement&) const = default;
};

/// A party number (Calling, Called or Connected Party Number).
struct PartyNumber {
  uint8_t typeOfNumber = 0;    ///< 0 unknown, 1 international, 2 national, 4 subscriber
  uint8_t numberingPlan = 1;   ///< 1 ISDN/telephony (E.164), 9 private
  std::optional<uint8_t> presentation;  ///< octet 3a: 0 allowed, 1 restricted, 2 not available
  uint8_t screening = 0;                ///< octet 3a: 0 user provided not screened ... 3 network
  std::string digits;                   ///< IA5 digits
  bool operator==(const PartyNumber&) const = default;
};

/// A Cause element.
struct Cause {
  uint8_t value = 16;     ///< cause value, e.g. 16 normal call clearing
  uint8_t location = 0;   ///< 0 user, 1 private network serving the local user, ...
  uint8_t codingStandard = 0;
  std::string diagnostics;
  bool operator==(const Cause&) const = default;
};

/// A Q.931 message.
class Message {
 public:
  Message() = default;
  /// A message of TYPE with call reference CALLREF; FROMDESTINATION sets the call reference flag
  /// (set in messages sent by the side that did not originate the call).
  Message(MessageType type, uint16_t callRef, bool fromDestination);

  /// Decodes a whole message; false with ERROR naming what failed and at which octet.
  bool decode(const uint8_t* data, size_t size, std::string* error = nullptr);
  /// Decodes a whole message.
  bool decode(const std::vector<uint8_t>& data, std::string* error = nullptr) {
    return decode(data.data(), data.size(), error);
  }
  /// Encodes the message (elements in the order held, which the setters keep ascending).
  std::vector<uint8_t> encode() const;

  MessageType type() const { return type_; }
  void setType(MessageType t) { type_ = t; }
  /// The call reference value (without the flag).
  uint16_t callReference() const { return callRef_; }
  void setCallReference(uint16_t ref) { callRef_ = ref & 0x7fff; }
  /// The call reference flag: true in messages from the destination side.
  bool fromDestination() const { return fromDestination_; }
  void setFromDestination(bool on) { fromDestination_ = on; }
  /// The protocol discriminator (0x08 for Q.931).
  uint8_t protocolDiscriminator() const { return discriminator_; }
  /// Name of the message type, e.g. "Setup" ("Unknown 0x.." for others).
  std::string typeName() const;

  /// All elements in message order.
  const std::vector<InformationElement>& elements() const { return ies_; }
  /// Contents of the first element with CODE, or null.
  const std::string* element(uint8_t code) const;
  /// True when an element with CODE is present.
  bool has(uint8_t code) const { return element(code) != nullptr; }
  /// Replaces the first element with CODE (or inserts it in ascending order).
  void setElement(uint8_t code, std::string contents);
  /// Removes every element with CODE.
  void removeElement(uint8_t code);

  // Typed helpers.
  /// Bearer capability for speech: ITU-T coding, speech, circuit mode 64 kbit/s, G.711 (A-law when ALAW).
  void setBearerSpeech(bool alaw = false);
  /// Cause element.
  void setCause(const Cause& cause);
  std::optional<Cause> cause() const;
  /// Call State element: coding standard 0 and STATE in the low six bits.
  void setCallState(uint8_t state);
  std::optional<uint8_t> callState() const;
  /// Display element (IA5 text).
  void setDisplay(const std::string& text) { setElement(ie::Display, text); }
  std::optional<std::string> display() const;
  /// Keypad element (IA5 digits).
  void setKeypad(const std::string& digits) { setElement(ie::Keypad, digits); }
  std::optional<std::string> keypad() const;
  /// Signal element (one octet).
  void setSignal(uint8_t signal) { setElement(ie::Signal, std::string(1, static_cast<char>(signal))); }
  std::optional<uint8_t> signal() const;
  /// Calling / Called / Connected party number elements.
  void setPartyNumber(uint8_t code, const PartyNumber& number);
  std::optional<PartyNumber> partyNumber(uint8_t code) const;
  /// User-user element carrying ENCODED H323-UserInformation (protocol discriminator 5).
  void setUserUser(const std::vector<uint8_t>& encoded);
  /// The User-user contents without its protocol discriminator; nullopt when absent or empty.
  std::optional<std::vector<uint8_t>> userUser() const;
  /// The protocol discriminator inside the User-user element (0 when absent).
  uint8_t userUserProtocol() const;

 private:
  uint8_t discriminator_ = 0x08;
  uint8_t callRefLength_ = 2;
  uint16_t callRef_ = 0;
  bool fromDestination_ = false;
  MessageType type_ = MessageType::Setup;
  std::vector<InformationElement> ies_;
};

}  // namespace h323::q931
