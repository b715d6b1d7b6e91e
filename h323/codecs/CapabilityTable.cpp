#include "h323/codecs/CapabilityTable.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "h323/codecs/G711Capability.h"
#include "h323/codecs/GsmCapability.h"
#include "h323/codecs/MsGsmCapability.h"
#include "h323/codecs/g722/G722Capability.h"
#include "h323/codecs/g7231/G7231Capability.h"
#include "h323/codecs/ilbc/IlbcCapability.h"
#include "platform/Trace.h"

namespace h323 {
namespace {

bool GlobMatch(const char* p, const char* s) {
  // Iterative "*" matching with one back-tracking point.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*s != '\0') {
    if (*p == '*') {
      star = p++;
      resume = s;
    } else if (std::tolower(static_cast<unsigned char>(*p)) == std::tolower(static_cast<unsigned char>(*s))) {
      ++p;
      ++s;
    } else if (star != nullptr) {
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

std::vector<std::unique_ptr<Capability>> UserInputPrototypes() {
  std::vector<std::unique_ptr<Capability>> v;
  for (int i = 0; i < UserInputCapability::kNumSubTypes; ++i)
    v.push_back(std::make_unique<UserInputCapability>(static_cast<UserInputCapability::SubType>(i)));
  return v;
}

}  // namespace

const std::vector<std::string>& KnownCapabilityNames() {
  static const std::vector<std::string> names = {"GSM-06.10{sw}", "MS-GSM{sw}", "G.711-ALaw-64k{sw}",
                                                 "G.711-uLaw-64k{sw}", "iLBC-15k2{sw}", "iLBC-13k3{sw}",
                                                 "G.722-64k{sw}", "G.723.1{sw}"};
  return names;
}

std::unique_ptr<Capability> CreateCapability(const std::string& name) {
  if (name == "GSM-06.10{sw}") return std::make_unique<GsmCapability>();
  if (name == "MS-GSM{sw}") return std::make_unique<MsGsmCapability>();
  if (name == "G.711-ALaw-64k{sw}") return std::make_unique<G711Capability>(G711Codec::Law::ALaw);
  if (name == "G.711-uLaw-64k{sw}") return std::make_unique<G711Capability>(G711Codec::Law::ULaw);
  if (name == "iLBC-15k2{sw}") return std::make_unique<IlbcCapability>(20);
  if (name == "iLBC-13k3{sw}") return std::make_unique<IlbcCapability>(30);
  if (name == "G.722-64k{sw}") return std::make_unique<G722Capability>();
  if (name == "G.723.1{sw}") return std::make_unique<G7231Capability>();
  return nullptr;
}

bool MatchCapabilityName(const std::string& pattern, const std::string& name) {
  if (GlobMatch(pattern.c_str(), name.c_str())) return true;
  if (pattern.find('{') != std::string::npos) return false;
  size_t brace = name.find('{');
  if (brace == std::string::npos) return false;
  return GlobMatch(pattern.c_str(), name.substr(0, brace).c_str());
}

CapabilityTable::CapabilityTable(const CapabilityTable& other) { *this = other; }

CapabilityTable& CapabilityTable::operator=(const CapabilityTable& other) {
  if (this == &other) return *this;
  caps_.clear();
  for (auto& c : other.caps_) caps_.push_back(c->Clone());
  descriptors_ = other.descriptors_;
  nextNumber_ = other.nextNumber_;
  unknownEntries_ = other.unknownEntries_;
  return *this;
}

int CapabilityTable::SetCapability(int descriptor, int simultaneous, std::unique_ptr<Capability> cap) {
  if (!cap) return -1;
  if (descriptor < 0 || static_cast<size_t>(descriptor) >= descriptors_.size()) {
    descriptors_.emplace_back();
    descriptor = static_cast<int>(descriptors_.size() - 1);
  }
  Descriptor& d = descriptors_[static_cast<size_t>(descriptor)];
  if (simultaneous < 0 || static_cast<size_t>(simultaneous) >= d.size()) {
    d.emplace_back();
    simultaneous = static_cast<int>(d.size() - 1);
  }
  if (cap->GetCapabilityNumber() == 0) cap->SetCapabilityNumber(nextNumber_);
  nextNumber_ = std::max(nextNumber_, cap->GetCapabilityNumber() + 1);
  d[static_cast<size_t>(simultaneous)].push_back(cap->GetCapabilityNumber());
  caps_.push_back(std::move(cap));
  return simultaneous;
}

int CapabilityTable::AddAllCapabilities(int descriptor, int simultaneous, const std::string& pattern) {
  int used = -1;
  for (const std::string& name : KnownCapabilityNames()) {
    if (!MatchCapabilityName(pattern, name) || FindCapability(name) != nullptr) continue;
    int set = SetCapability(descriptor, used >= 0 ? used : simultaneous, CreateCapability(name));
    if (used < 0) {
      used = set;
      if (descriptor < 0 || static_cast<size_t>(descriptor) >= descriptors_.size())
        descriptor = static_cast<int>(descriptors_.size() - 1);
    }
    QTRACE(4, "H323", "capability added: " << name);
  }
  return used;
}

int CapabilityTable::AddAllUserInputCapabilities(int descriptor, int simultaneous) {
  int used = -1;
  for (auto& proto : UserInputPrototypes()) {
    if (FindCapability(proto->GetFormatName()) != nullptr) continue;
    int set = SetCapability(descriptor, used >= 0 ? used : simultaneous, std::move(proto));
    if (used < 0) {
      used = set;
      if (descriptor < 0 || static_cast<size_t>(descriptor) >= descriptors_.size())
        descriptor = static_cast<int>(descriptors_.size() - 1);
    }
  }
  return used;
}

void CapabilityTable::RemoveAll() {
  caps_.clear();
  descriptors_.clear();
  nextNumber_ = 1;
  unknownEntries_ = 0;
}

const Capability* CapabilityTable::FindCapability(const std::string& name) const {
  for (auto& c : caps_)
    if (c->GetFormatName() == name) return c.get();
  return nullptr;
}

const Capability* CapabilityTable::FindCapability(unsigned number) const {
  for (auto& c : caps_)
    if (c->GetCapabilityNumber() == number) return c.get();
  return nullptr;
}

const AudioCapability* CapabilityTable::FindAudio(const h245::AudioCapability& pdu, bool forChannel) const {
  for (auto& c : caps_) {
    if (c->GetMainType() != Capability::MainType::Audio) continue;
    auto probe = c->Clone();
    if (static_cast<AudioCapability&>(*probe).OnReceivedAudioPDU(pdu, forChannel))
      return static_cast<const AudioCapability*>(c.get());
  }
  return nullptr;
}

const UserInputCapability* CapabilityTable::FindUserInput(UserInputCapability::SubType subType) const {
  for (auto& c : caps_)
    if (c->GetMainType() == Capability::MainType::UserInput &&
        static_cast<const UserInputCapability&>(*c).GetSubType() == subType)
      return static_cast<const UserInputCapability*>(c.get());
  return nullptr;
}

void CapabilityTable::BuildPDU(h245::TerminalCapabilitySet& pdu) const {
  auto& table = pdu.capabilityTable.emplace();
  for (auto& c : caps_) {
    h245::CapabilityTableEntry entry;
    entry.capabilityTableEntryNumber = c->GetCapabilityNumber();
    if (!c->OnSendingPDU(entry.capability.emplace())) continue;
    table.push_back(std::move(entry));
  }
  auto& descs = pdu.capabilityDescriptors.emplace();
  for (size_t i = 0; i < descriptors_.size(); ++i) {
    h245::CapabilityDescriptor d;
    d.capabilityDescriptorNumber = static_cast<int64_t>(i);
    auto& sets = d.simultaneousCapabilities.emplace();
    for (auto& alternatives : descriptors_[i]) {
      if (alternatives.empty()) continue;
      std::vector<int64_t> set(alternatives.begin(), alternatives.end());
      sets.push_back(std::move(set));
    }
    if (sets.empty()) d.simultaneousCapabilities.reset();
    descs.push_back(std::move(d));
  }
  if (table.empty()) pdu.capabilityTable.reset();
  if (descs.empty()) pdu.capabilityDescriptors.reset();
}

bool CapabilityTable::ParsePDU(const h245::TerminalCapabilitySet& pdu, std::string* error) {
  RemoveAll();
  std::set<unsigned> defined;
  std::vector<std::unique_ptr<Capability>> prototypes;
  for (const std::string& name : KnownCapabilityNames()) prototypes.push_back(CreateCapability(name));
  for (auto& p : UserInputPrototypes()) prototypes.push_back(std::move(p));

  if (pdu.capabilityTable) {
    for (const auto& entry : *pdu.capabilityTable) {
      unsigned number = static_cast<unsigned>(entry.capabilityTableEntryNumber);
      defined.insert(number);
      if (!entry.capability) continue;  // an entry without capability withdraws it
      bool known = false;
      for (auto& proto : prototypes) {
        auto cap = proto->Clone();
        if (!cap->OnReceivedPDU(*entry.capability)) continue;
        if (FindCapability(number) != nullptr) break;  // a duplicate number: keep the first
        cap->SetCapabilityNumber(number);
        caps_.push_back(std::move(cap));
        known = true;
        break;
      }
      if (!known) ++unknownEntries_;
    }
  }
  if (pdu.capabilityDescriptors) {
    for (const auto& d : *pdu.capabilityDescriptors) {
      Descriptor desc;
      if (d.simultaneousCapabilities) {
        for (const auto& set : *d.simultaneousCapabilities) {
          std::vector<unsigned> alternatives;
          for (int64_t n : set) {
            if (defined.count(static_cast<unsigned>(n)) == 0) {
              if (error) *error = "descriptor names undefined capability " + std::to_string(n);
              return false;
            }
            if (FindCapability(static_cast<unsigned>(n)) != nullptr) alternatives.push_back(static_cast<unsigned>(n));
          }
          if (!alternatives.empty()) desc.push_back(std::move(alternatives));
        }
      }
      descriptors_.push_back(std::move(desc));
    }
  }
  for (auto& c : caps_) nextNumber_ = std::max(nextNumber_, c->GetCapabilityNumber() + 1);
  return true;
}

}  // namespace h323
