// GreetingRecorder: recording and auditioning the welcome message in the incoming-call dialog.
// A new recording goes to "WelcomeMessage.tmp" in two 1024-byte blocks from the record device;
// confirming makes it "WelcomeMessage.wav", discarding deletes it.
#pragma once

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/WavePlayer.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/WaveBlock.h"
#include "platform/audio/WaveIn.h"

namespace audio {

/// A welcome message recorded and not yet confirmed, relative to the working directory.
inline const char* const kWelcomeMessageTempFile = "WelcomeMessage.tmp";

/// Used on the user-interface thread; the input's blocks come back on the device's thread.
class GreetingRecorder {
 public:
  static constexpr int kBlockCount = 2;
  static constexpr int kBlockBytes = 1024;
  /// Device index when no device has the name asked for.
  static constexpr int kNoDevice = -2;

  /// Finds the play and record devices by name (case-insensitive; the system default device
  /// counts as -1, none as -2; an empty name means the system default) and opens the input on the record device. DIRECTORY holds the
  /// welcome message files (empty: the working directory).
  GreetingRecorder(const std::string& playDevice, const std::string& recordDevice, std::string directory = "",
                   qaudio::AudioBackend& backend = qaudio::SystemAudio());
  /// Stops recording, waits at most 500 ms for the end of a playback, closes both devices.
  ~GreetingRecorder();
  GreetingRecorder(const GreetingRecorder&) = delete;
  GreetingRecorder& operator=(const GreetingRecorder&) = delete;

  /// Index of the play device: -1 system default, -2 none.
  int PlayDevice() const { return playDevice_; }
  /// Index of the record device: -1 system default, -2 none.
  int RecordDevice() const { return recordDevice_; }
  /// True when the input is open (recording is possible).
  bool HasInput() const { return input_ != nullptr; }

  /// Starts recording into the .tmp file; false (nothing started) without an input or when
  /// the file cannot be created.
  bool StartRecording();
  /// Stops recording and completes the .tmp file's header; it is the new recording then.
  void StopRecording();
  /// True while recording.
  bool IsRecording() const { return recording_.load(); }
  /// True when a welcome message was recorded since construction (the .tmp file holds it).
  bool HasNewRecording() const { return newRecording_; }

  /// Plays the new recording, or the welcome message in use when there is none; false when
  /// nothing plays (no play device, a missing file or one the device cannot play).
  bool Play();
  /// True while a playback runs.
  bool IsPlaying() const;

  /// OK: stops recording; a new recording replaces the welcome message in use. False when the
  /// replacement failed (the .tmp file is kept then).
  bool Confirm();
  /// True when Confirm made a new recording the welcome message: callers are to hear it.
  bool Replaced() const { return replaced_; }
  /// Cancel: stops recording; a new recording is deleted.
  void Discard();

  /// Path of the welcome message in use.
  std::string WelcomePath() const;
  /// Path of the new recording.
  std::string TempPath() const;

 private:
  void OnBlockDone(qaudio::WaveBlock& block);

  std::string directory_;
  qaudio::AudioBackend& backend_;
  std::string playName_;
  int playDevice_ = kNoDevice;
  int recordDevice_ = kNoDevice;
  std::array<qaudio::WaveBlock, kBlockCount> recordBlocks_;
  std::array<std::vector<char>, kBlockCount> recordBuffers_;
  std::atomic<int> recordIndex_{0};
  std::atomic<bool> recording_{false};
  bool newRecording_ = false;
  bool replaced_ = false;
  std::mutex fileMutex_;  // the record file, written on the device's thread
  std::FILE* recordFile_ = nullptr;
  std::unique_ptr<qaudio::WaveIn> input_;
  std::unique_ptr<WavePlayer> player_;
};

}  // namespace audio
