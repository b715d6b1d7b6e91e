// ActiveCalls: the calls the stack knows, as call control keeps them, under their own lock.
// The current call is the first entry that is outgoing, incoming or established and not yet
// cleared. Safe on any thread; never held while a stack connection is locked.
#pragma once

#include <QString>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace telephony {

/// One call the stack knows.
struct ActiveCall {
  /// State values of an entry.
  static constexpr int kOutgoing = 2;
  static constexpr int kIncoming = 4;
  static constexpr int kEstablished = 7;

  std::string token;
  int state = kOutgoing;
  QString party;              ///< the remote party's number as call control knows it
  std::string recordingFile;  ///< the recording's name inside the recordings directory
};

class ActiveCalls {
 public:
  /// Longest party text kept, in characters.
  static constexpr int kMaxParty = 191;
  /// Longest recording file name kept, in bytes.
  static constexpr std::size_t kMaxRecordingFile = 255;

  /// Adds CALL at the end.
  void Add(ActiveCall call);
  /// Adds CALL when no current call exists; false (nothing added) otherwise.
  bool AddIfNoCurrent(ActiveCall call);
  /// Removes the entry of TOKEN; false when none.
  bool Remove(const std::string& token);
  /// A copy of the entry of TOKEN.
  std::optional<ActiveCall> Find(const std::string& token) const;
  /// A copy of the current call.
  std::optional<ActiveCall> Current() const;
  /// True when TOKEN is the current call's token.
  bool IsCurrent(const std::string& token) const;
  /// True when an entry other than TOKEN is established.
  bool OtherEstablished(const std::string& token) const;
  /// Marks the entry of TOKEN established with PARTY and no recording, or adds it so.
  void Establish(const std::string& token, const QString& party);
  /// Sets the recording file name of TOKEN's entry; false when none.
  bool SetRecordingFile(const std::string& token, const std::string& fileName);
  /// How many entries there are.
  std::size_t Size() const;

 private:
  mutable std::mutex lock_;  // activeCallsLock
  std::vector<ActiveCall> calls_;
};

}  // namespace telephony
