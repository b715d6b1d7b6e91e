#include "h323/q931/Q931Message.h"

#include <algorithm>

namespace h323::q931 {

Message::Message(MessageType type, uint16_t callRef, bool fromDestination)
    : callRef_(callRef & 0x7fff), fromDestination_(fromDestination), type_(type) {}

namespace {

bool failAt(std::string* error, const char* what, size_t offset) {
  if (error) *error = std::string(what) + " at octet " + std::to_string(offset);
  return false;
}

}  // namespace

bool Message::decode(const uint8_t* data, size_t size, std::string* error) {
  ies_.clear();
  if (size < 3) return failAt(error, "Q.931 message too short", size);
  discriminator_ = data[0];
  if (discriminator_ != 0x08) return failAt(error, "protocol discriminator is not 0x08", 0);
  size_t pos = 1;
  uint8_t refLen = data[pos++];
  if (refLen > 2) return failAt(error, "call reference longer than two octets", 1);
  if (pos + refLen + 1 > size) return failAt(error, "truncated call reference", pos);
  callRefLength_ = refLen;
  callRef_ = 0;
  fromDestination_ = false;
  for (uint8_t i = 0; i < refLen; ++i) {
    uint8_t b = data[pos++];
    if (i == 0) {
      fromDestination_ = (b & 0x80) != 0;
      b &= 0x7f;
    }
    callRef_ = static_cast<uint16_t>((callRef_ << 8) | b);
  }
  uint8_t t = data[pos++];
  if (t & 0x80) return failAt(error, "bad message type", pos - 1);
  type_ = static_cast<MessageType>(t);
  while (pos < size) {
    size_t start = pos;
    uint8_t code = data[pos++];
    if (code & 0x80) {  // single-octet element
      ies_.push_back({code, {}});
      continue;
    }
    size_t len;
    if (code == ie::UserUser) {
      if (pos + 2 > size) return failAt(error, "truncated User-user length", start);
      len = (static_cast<size_t>(data[pos]) << 8) | data[pos + 1];
      pos += 2;
    } else {
      if (pos + 1 > size) return failAt(error, "truncated element length", start);
      len = data[pos++];
    }
    if (len > size - pos) return failAt(error, "element longer than the message", start);
    ies_.push_back({code, std::string(reinterpret_cast<const char*>(data + pos), len)});
    pos += len;
  }
  return true;
}

std::vector<uint8_t> Message::encode() const {
  std::vector<uint8_t> out;
  out.push_back(discriminator_);
  out.push_back(callRefLength_);
  if (callRefLength_ == 1) {
    out.push_back(static_cast<uint8_t>((callRef_ & 0x7f) | (fromDestination_ ? 0x80 : 0)));
  } else if (callRefLength_ == 2) {
    out.push_back(static_cast<uint8_t>(((callRef_ >> 8) & 0x7f) | (fromDestination_ ? 0x80 : 0)));
    out.push_back(static_cast<uint8_t>(callRef_ & 0xff));
  }
  out.push_back(static_cast<uint8_t>(type_));
  for (const InformationElement& e : ies_) {
    out.push_back(e.code);
    if (e.code & 0x80) continue;
    size_t len = e.contents.size();
    if (e.code == ie::UserUser) {
      len = std::min<size_t>(len, 0xffff);
      out.push_back(static_cast<uint8_t>(len >> 8));
      out.push_back(static_cast<uint8_t>(len));
    } else {
      len = std::min<size_t>(len, 0xff);
      out.push_back(static_cast<uint8_t>(len));
    }
    out.insert(out.end(), e.contents.begin(), e.contents.begin() + static_cast<ptrdiff_t>(len));
  }
  return out;
}

std::string Message::typeName() const {
  switch (type_) {
    case MessageType::Alerting: return "Alerting";
    case MessageType::CallProceeding: return "CallProceeding";
    case MessageType::Progress: return "Progress";
    case MessageType::Setup: return "Setup";
    case MessageType::Connect: return "Connect";
    case MessageType::ReleaseComplete: return "ReleaseComplete";
    case MessageType::Facility: return "Facility";
    case MessageType::Notify: return "Notify";
    case MessageType::StatusEnquiry: return "StatusEnquiry";
    case MessageType::Information: return "Information";
    case MessageType::Status: return "Status";
  }
  static const char* digits = "0123456789abcdef";
  uint8_t t = static_cast<uint8_t>(type_);
  return std::string("Unknown 0x") + digits[t >> 4] + digits[t & 15];
}

const std::string* Message::element(uint8_t code) const {
  for (const InformationElement& e : ies_)
    if (e.code == code) return &e.contents;
  return nullptr;
}

void Message::setElement(uint8_t code, std::string contents) {
  for (InformationElement& e : ies_) {
    if (e.code == code) {
      e.contents = std::move(contents);
      return;
    }
  }
  auto it = std::find_if(ies_.begin(), ies_.end(), [code](const InformationElement& e) {
    return (e.code & 0x80) == 0 && e.code > code;
  });
  ies_.insert(it, InformationElement{code, std::move(contents)});
}

void Message::removeElement(uint8_t code) {
  ies_.erase(std::remove_if(ies_.begin(), ies_.end(), [code](const InformationElement& e) { return e.code == code; }),
             ies_.end());
}

void Message::setBearerSpeech(bool alaw) {
  std::string c;
  c += static_cast<char>(0x80);                 // ITU-T coding, speech
  c += static_cast<char>(0x90);                 // circuit mode, 64 kbit/s
  c += static_cast<char>(alaw ? 0xa3 : 0xa2);   // layer 1: G.711
  setElement(ie::BearerCapability, c);
}

void Message::setCause(const Cause& cause) {
  std::string c;
  c += static_cast<char>(0x80 | ((cause.codingStandard & 3) << 5) | (cause.location & 0x0f));
  c += static_cast<char>(0x80 | (cause.value & 0x7f));
  c += cause.diagnostics;
  setElement(ie::Cause, c);
}

std::optional<Cause> Message::cause() const {
  const std::string* c = element(ie::Cause);
  if (!c || c->size() < 2) return std::nullopt;
  Cause out;
  uint8_t b0 = static_cast<uint8_t>((*c)[0]);
  out.codingStandard = (b0 >> 5) & 3;
  out.location = b0 & 0x0f;
  size_t pos = 1;
  if (!(b0 & 0x80)) ++pos;  // octet 3a (recommendation) present
  if (pos >= c->size()) return std::nullopt;
  out.value = static_cast<uint8_t>((*c)[pos] & 0x7f);
  out.diagnostics = c->substr(pos + 1);
  return out;
}

void Message::setCallState(uint8_t state) {
  setElement(ie::CallState, std::string(1, static_cast<char>(state & 0x3f)));
}

std::optional<uint8_t> Message::callState() const {
  const std::string* c = element(ie::CallState);
  if (!c || c->empty()) return std::nullopt;
  return static_cast<uint8_t>((*c)[0] & 0x3f);
}

std::optional<std::string> Message::display() const {
  const std::string* c = element(ie::Display);
  if (!c) return std::nullopt;
  std::string s = *c;
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

std::optional<std::string> Message::keypad() const {
  const std::string* c = element(ie::Keypad);
  if (!c) return std::nullopt;
  return *c;
}

std::optional<uint8_t> Message::signal() const {
  const std::string* c = element(ie::Signal);
  if (!c || c->empty()) return std::nullopt;
  return static_cast<uint8_t>((*c)[0]);
}

void Message::setPartyNumber(uint8_t code, const PartyNumber& n) {
  std::string c;
  uint8_t o3 = static_cast<uint8_t>(((n.typeOfNumber & 7) << 4) | (n.numberingPlan & 0x0f));
  if (n.presentation) {
    c += static_cast<char>(o3);
    c += static_cast<char>(0x80 | ((*n.presentation & 3) << 5) | (n.screening & 3));
  } else {
    c += static_cast<char>(0x80 | o3);
  }
  c += n.digits;
  setElement(code, c);
}

std::optional<PartyNumber> Message::partyNumber(uint8_t code) const {
  const std::string* c = element(code);
  if (!c || c->empty()) return std::nullopt;
  PartyNumber n;
  uint8_t o3 = static_cast<uint8_t>((*c)[0]);
  n.typeOfNumber = (o3 >> 4) & 7;
  n.numberingPlan = o3 & 0x0f;
  size_t pos = 1;
  if (!(o3 & 0x80)) {
    if (c->size() < 2) return std::nullopt;
    uint8_t o3a = static_cast<uint8_t>((*c)[1]);
    n.presentation = static_cast<uint8_t>((o3a >> 5) & 3);
    n.screening = o3a & 3;
    pos = 2;
  }
  n.digits = c->substr(pos);
  return n;
}

void Message::setUserUser(const std::vector<uint8_t>& encoded) {
  std::string c;
  c.reserve(encoded.size() + 1);
  c += static_cast<char>(kUserUserProtocol);
  c.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
  setElement(ie::UserUser, c);
}

std::optional<std::vector<uint8_t>> Message::userUser() const {
  const std::string* c = element(ie::UserUser);
  if (!c || c->size() < 2) return std::nullopt;
  return std::vector<uint8_t>(c->begin() + 1, c->end());
}

uint8_t Message::userUserProtocol() const {
  const std::string* c = element(ie::UserUser);
  return (c && !c->empty()) ? static_cast<uint8_t>((*c)[0]) : 0;
}

}  // namespace h323::q931
