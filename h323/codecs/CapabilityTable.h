// CapabilityTable: the capabilities of one side of a call, in order of preference, with the
// capability descriptors of H.245 (each descriptor a list of simultaneous sets, each set a
// list of alternatives). It builds and parses TerminalCapabilitySet.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "h323/asn/h245.h"
#include "h323/codecs/Capability.h"
#include "h323/codecs/UserInputCapability.h"

namespace h323 {

/// Capability names the stack can create, in its default order of preference.
const std::vector<std::string>& KnownCapabilityNames();
/// A new capability of NAME (one of KnownCapabilityNames), or null.
std::unique_ptr<Capability> CreateCapability(const std::string& name);
/// True when NAME matches PATTERN: "*" stands for any text, letters match without regard to
/// case, and a pattern without "{" also matches the name without its "{sw}" suffix.
bool MatchCapabilityName(const std::string& pattern, const std::string& name);

class CapabilityTable {
 public:
  /// A descriptor: simultaneous sets of alternative capability numbers.
  using Descriptor = std::vector<std::vector<unsigned>>;
  /// Index that asks for a new descriptor or a new simultaneous set.
  static constexpr int kNew = -1;

  CapabilityTable() = default;
  CapabilityTable(const CapabilityTable& other);
  CapabilityTable& operator=(const CapabilityTable& other);
  CapabilityTable(CapabilityTable&&) = default;
  CapabilityTable& operator=(CapabilityTable&&) = default;

  /// Adds CAP as an alternative of set SIMULTANEOUS of descriptor DESCRIPTOR (kNew or an index
  /// past the end adds a new one). Returns the set index used, or -1 when CAP is null.
  int SetCapability(int descriptor, int simultaneous, std::unique_ptr<Capability> cap);
  /// Adds every known capability whose name matches PATTERN and is not in the table yet, into
  /// one set. Returns the set index used (-1 when nothing matched).
  int AddAllCapabilities(int descriptor, int simultaneous, const std::string& pattern);
  /// Adds the user-input capabilities (strings, DTMF tones, hook flash) into one set.
  int AddAllUserInputCapabilities(int descriptor, int simultaneous);
  /// Removes every capability and descriptor.
  void RemoveAll();

  /// Number of capabilities.
  size_t GetSize() const { return caps_.size(); }
  bool IsEmpty() const { return caps_.empty(); }
  /// The capability at position I (order of preference).
  const Capability& operator[](size_t i) const { return *caps_[i]; }
  Capability& operator[](size_t i) { return *caps_[i]; }
  /// The capability called NAME, or null.
  const Capability* FindCapability(const std::string& name) const;
  /// The capability with table entry NUMBER, or null.
  const Capability* FindCapability(unsigned number) const;
  /// The audio capability that matches an H.245 audio capability or channel data type, or null.
  const AudioCapability* FindAudio(const h245::AudioCapability& pdu, bool forChannel) const;
  /// The user-input capability of SUBTYPE, or null.
  const UserInputCapability* FindUserInput(UserInputCapability::SubType subType) const;
  /// The descriptors.
  const std::vector<Descriptor>& GetDescriptors() const { return descriptors_; }

  /// Fills the capability table and descriptors of a TerminalCapabilitySet (sequence number
  /// and protocol identifier are left to the caller).
  void BuildPDU(h245::TerminalCapabilitySet& pdu) const;
  /// Builds the table of a peer from its TerminalCapabilitySet: entries of known kinds become
  /// capabilities (the others are skipped), descriptors keep the known entries. False (and
  /// ERROR set) when a descriptor names an entry the set does not define.
  bool ParsePDU(const h245::TerminalCapabilitySet& pdu, std::string* error = nullptr);
  /// Number of entries of the last parsed set that were of unknown kinds.
  size_t UnknownEntries() const { return unknownEntries_; }

 private:
  std::vector<std::unique_ptr<Capability>> caps_;
  std::vector<Descriptor> descriptors_;
  unsigned nextNumber_ = 1;
  size_t unknownEntries_ = 0;
};

}  // namespace h323
