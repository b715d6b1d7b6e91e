// SoundSystem: the program's sound outside the call's media streams, as MainFrame owns it: the
// choice of the play and record devices by name, the wave player, the key tones, the ring-back
// clip and the speaker and microphone controls. MainFrame wires the hooks to its sliders, its
// settings store and its endpoint.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/KeyTones.h"
#include "audio/SoundClip.h"
#include "audio/Volume.h"
#include "audio/WavePlayer.h"
#include "platform/audio/AudioBackend.h"

namespace audio {

/// Used on the user-interface thread; only the device names (read by the ring thread through
/// PlayDeviceName) and the ring-back clip (filled on the call's sending thread) are shared.
class SoundSystem {
 public:
  /// What the sound system needs of MainFrame. Every hook may be empty.
  struct Hooks {
    /// Moves the speaker slider (0-100) to POSITION.
    std::function<void(int position)> setSpeakerSlider;
    /// The speaker slider's current position.
    std::function<int()> speakerSliderPosition;
    /// True when the speaker slider is vertical (its positions are inverted).
    std::function<bool()> speakerSliderVertical;
    /// Moves the microphone slider (0-12) to POSITION.
    std::function<void(int position)> setMicSlider;
    /// True when the microphone slider is vertical.
    std::function<bool()> micSliderVertical;
    /// Sets the endpoint's microphone gain: INDEX is RecordVolume - 6 (-6 .. 6), GAIN its entry
    /// of micGainTable.
    std::function<void(int index, MicGain gain)> setMicGain;
    /// Tells the endpoint the play and record device names of its sound channels.
    std::function<void(const std::string& play, const std::string& record)> setEndpointDevices;
    /// Writes RecordVolume to the settings store.
    std::function<void(int recordVolume)> storeRecordVolume;
  };

  /// Longest device name kept, in characters.
  static constexpr std::size_t kMaxDeviceName = 255;

  /// Builds the key tones and the ring-back clip. No player exists until SelectSoundDevices.
  explicit SoundSystem(Hooks hooks, qaudio::AudioBackend& backend = qaudio::SystemAudio());
  ~SoundSystem();
  SoundSystem(const SoundSystem&) = delete;
  SoundSystem& operator=(const SoundSystem&) = delete;

  /// Sets the device names (UTF-8, cut at 255 characters) without selecting them.
  void SetDeviceNames(const std::string& play, const std::string& record);
  /// The play device name in use.
  std::string PlayDeviceName() const;
  /// The record device name in use.
  std::string RecordDeviceName() const;
  /// Sets RecordVolume as loaded from the settings (bounded to 0-12); nothing is applied.
  void SetRecordVolume(int recordVolume);
  /// RecordVolume, 0-12.
  int RecordVolume() const { return recordVolume_; }

  /// Replaces the wave player by one on PLAY, puts both sliders in step with the device volume
  /// and RecordVolume, sets the microphone gain and hands both names to the endpoint.
  void SelectSoundDevices(const std::string& play, const std::string& record);
  /// Replaces a play or record name that no present device has by the name of a device that
  /// opens, tried in the order: system default, sound servers (PipeWire, PulseAudio), the others
  /// as listed; then selects again if a name changed. When none opens the name stays, this is
  /// traced once, and the devices are tried again when the list changes or after kProbeRetry.
  void CheckSoundDevices();
  /// How long a failed automatic choice is not tried again while the device list stays the same.
  static constexpr std::chrono::seconds kProbeRetry{30};
  /// Tries to open the play and the record device in use (the named one, else the system
  /// default) as calls open them; true when both open.
  bool DevicesOpen();

  /// Plays key tone INDEX (0-15) after checking the sound devices; dropped while something
  /// plays. Indexes outside 0-15 are ignored.
  void PlayKeyTone(int index);
  /// The call-ended beep: key tone 0 once.
  void PlayCallEndedBeep();

  /// The wave player, or null before the first SelectSoundDevices.
  WavePlayer* Player() { return player_.get(); }
  /// The 16 key tones.
  const KeyTones& Tones() const { return keyTones_; }
  /// The ring-back clip (index 0).
  SoundClip& RingBackClip() { return ringBackClip_; }

  /// The user moved the speaker slider to POSITION: set the play device's volume.
  void OnSpeakerSliderMoved(int position);
  /// The user moved the microphone slider to POSITION: store RecordVolume, set the gain.
  void OnMicSliderMoved(int position);
  /// Plus: the speaker slider 10 toward louder, then its position applied.
  void Plus();
  /// Minus: the speaker slider 10 toward softer, then its position applied.
  void Minus();

 private:
  /// The result of the last automatic choice of one direction.
  struct Probe {
    bool failed = false;                  // no device opened
    bool reported = false;                // the failure was traced
    std::vector<std::string> devices;     // the devices then listed
    std::chrono::steady_clock::time_point when;
  };
  bool ChooseWorkingDevice(qaudio::Direction dir, const std::vector<qaudio::DeviceInfo>& devices,
                           std::string& chosen);
  void Step(bool louder);
  bool SpeakerVertical() const;
  bool MicVertical() const;

  Hooks hooks_;
  qaudio::AudioBackend& backend_;
  mutable std::mutex namesMutex_;
  std::string playDevice_;
  std::string recordDevice_;
  int recordVolume_ = kDefaultRecordVolume;
  std::unique_ptr<WavePlayer> player_;
  KeyTones keyTones_;
  SoundClip ringBackClip_{SoundClip::kRingBackIndex};
  Probe probes_[2];  // playback, capture
};

/// NAME cut after MAX UTF-8 characters.
std::string CutUtf8(const std::string& name, std::size_t max);

}  // namespace audio
