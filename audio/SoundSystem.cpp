#include "audio/SoundSystem.h"

#include "platform/Trace.h"

namespace audio {
namespace {

// Exact (case-sensitive) name check of CheckSoundDevices; true when NAME is present. FALLBACK
// gets the first device's name.
bool NamePresent(qaudio::AudioBackend& backend, qaudio::Direction dir, const std::string& name,
                 std::string& fallback) {
  fallback.clear();
  bool first = true;
  for (const auto& device : backend.Devices(dir)) {
    if (first) {
      fallback = device.name;
      first = false;
    }
    if (device.name == name) return true;
  }
  return false;
}

}  // namespace

std::string CutUtf8(const std::string& name, std::size_t max) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) {
      if (chars == max) return name.substr(0, i);
      ++chars;
    }
  }
  return name;
}

SoundSystem::SoundSystem(Hooks hooks, qaudio::AudioBackend& backend)
    : hooks_(std::move(hooks)), backend_(backend) {
  MakeRingBackClip(ringBackClip_);
}

SoundSystem::~SoundSystem() { player_.reset(); }

void SoundSystem::SetDeviceNames(const std::string& play, const std::string& record) {
  std::lock_guard<std::mutex> lock(namesMutex_);
  playDevice_ = CutUtf8(play, kMaxDeviceName);
  recordDevice_ = CutUtf8(record, kMaxDeviceName);
}

std::string SoundSystem::PlayDeviceName() const {
  std::lock_guard<std::mutex> lock(namesMutex_);
  return playDevice_;
}

std::string SoundSystem::RecordDeviceName() const {
  std::lock_guard<std::mutex> lock(namesMutex_);
  return recordDevice_;
}

void SoundSystem::SetRecordVolume(int recordVolume) { recordVolume_ = BoundRecordVolume(recordVolume); }

bool SoundSystem::SpeakerVertical() const {
  return hooks_.speakerSliderVertical && hooks_.speakerSliderVertical();
}

bool SoundSystem::MicVertical() const { return hooks_.micSliderVertical && hooks_.micSliderVertical(); }

void SoundSystem::SelectSoundDevices(const std::string& play, const std::string& record) {
  SetDeviceNames(play, record);
  std::string playName = PlayDeviceName(), recordName = RecordDeviceName();
  QTRACE(3, "AUDIO", "sound devices: play \"" << playName << "\", record \"" << recordName << "\"");
  player_.reset();
  player_ = std::make_unique<WavePlayer>(playName, backend_);
  int volume = player_->GetVolume();
  if (hooks_.setSpeakerSlider) hooks_.setSpeakerSlider(SpeakerSliderFromPercent(volume, SpeakerVertical()));
  if (hooks_.setMicSlider) hooks_.setMicSlider(MicSliderFromRecordVolume(recordVolume_, MicVertical()));
  if (hooks_.setMicGain) hooks_.setMicGain(MicGainIndex(recordVolume_), MicGainFor(recordVolume_));
  if (hooks_.setEndpointDevices) hooks_.setEndpointDevices(playName, recordName);
}

void SoundSystem::CheckSoundDevices() {
  std::string play = PlayDeviceName(), record = RecordDeviceName(), fallback;
  bool changed = false;
  if (!NamePresent(backend_, qaudio::Direction::Playback, play, fallback) && !fallback.empty()) {
    QTRACE(3, "AUDIO", "play device \"" << play << "\" is gone; using \"" << fallback << "\"");
    play = fallback;
    changed = true;
  }
  if (!NamePresent(backend_, qaudio::Direction::Capture, record, fallback) && !fallback.empty()) {
    QTRACE(3, "AUDIO", "record device \"" << record << "\" is gone; using \"" << fallback << "\"");
    record = fallback;
    changed = true;
  }
  if (changed) SelectSoundDevices(play, record);
}

void SoundSystem::PlayKeyTone(int index) {
  if (index < 0 || index >= kDtmfToneCount) return;
  CheckSoundDevices();
  const Sample* tone = keyTones_.Tone(index);
  if (player_ && tone != nullptr) player_->PlayBuffer(tone, kKeyToneBytes, 1, 8000, 16);
}

void SoundSystem::PlayCallEndedBeep() {
  const Sample* tone = keyTones_.Tone(0);
  if (player_ && tone != nullptr) player_->PlayBuffer(tone, kKeyToneBytes, 1, 8000, 16);
}

void SoundSystem::OnSpeakerSliderMoved(int position) {
  if (player_) player_->SetVolume(SpeakerPercentFromSlider(position, SpeakerVertical()));
}

void SoundSystem::OnMicSliderMoved(int position) {
  recordVolume_ = BoundRecordVolume(RecordVolumeFromSlider(position, MicVertical()));
  if (hooks_.storeRecordVolume) hooks_.storeRecordVolume(recordVolume_);
  if (hooks_.setMicGain) hooks_.setMicGain(MicGainIndex(recordVolume_), MicGainFor(recordVolume_));
}

void SoundSystem::Step(bool louder) {
  if (!hooks_.speakerSliderPosition || !hooks_.setSpeakerSlider) return;
  bool vertical = SpeakerVertical();
  hooks_.setSpeakerSlider(StepSpeakerSlider(hooks_.speakerSliderPosition(), vertical, louder));
  OnSpeakerSliderMoved(hooks_.speakerSliderPosition());
}

void SoundSystem::Plus() { Step(true); }

void SoundSystem::Minus() { Step(false); }

}  // namespace audio
