#include "audio/SoundSystem.h"

#include "platform/Trace.h"

namespace audio {
namespace {

// Exact (case-sensitive) name check of CheckSoundDevices; true when NAME is in DEVICES.
bool NamePresent(const std::vector<qaudio::DeviceInfo>& devices, const std::string& name) {
  for (const auto& device : devices)
    if (device.name == name) return true;
  return false;
}

// A sound server's device (PipeWire, PulseAudio): what the system default reaches on a desktop.
bool IsSoundServer(const qaudio::DeviceInfo& device) {
  return device.pcm == "pipewire" || device.pcm == "pulse";
}

// The order in which an automatic choice tries DEVICES: the system default, the sound servers,
// then the others as listed.
std::vector<const qaudio::DeviceInfo*> PreferenceOrder(const std::vector<qaudio::DeviceInfo>& devices) {
  std::vector<const qaudio::DeviceInfo*> order;
  for (const auto& device : devices)
    if (device.id == qaudio::kDefaultDevice) order.push_back(&device);
  for (const auto& device : devices)
    if (device.id != qaudio::kDefaultDevice && IsSoundServer(device)) order.push_back(&device);
  for (const auto& device : devices)
    if (device.id != qaudio::kDefaultDevice && !IsSoundServer(device)) order.push_back(&device);
  return order;
}

std::vector<std::string> PcmNames(const std::vector<qaudio::DeviceInfo>& devices) {
  std::vector<std::string> names;
  for (const auto& device : devices) names.push_back(device.pcm);
  return names;
}

// Device names compare without regard to ASCII case, as the devices are looked up by name.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

const char* DirectionWord(qaudio::Direction dir) {
  return dir == qaudio::Direction::Playback ? "play" : "record";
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

bool SoundSystem::ChooseWorkingDevice(qaudio::Direction dir, const std::vector<qaudio::DeviceInfo>& devices,
                                      std::string& chosen) {
  Probe& probe = probes_[dir == qaudio::Direction::Playback ? 0 : 1];
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::string> pcms = PcmNames(devices);
  // Nothing opened a moment ago among the same devices: do not try them on every key tone.
  if (probe.failed && probe.devices == pcms && now - probe.when < kProbeRetry) return false;
  for (const qaudio::DeviceInfo* device : PreferenceOrder(devices)) {
    if (backend_.Open(dir, *device, qaudio::MonoPcm16(), 0, 0) == nullptr) {
      QTRACE(4, "AUDIO", DirectionWord(dir) << " device \"" << device->name << "\" does not open; not chosen");
      continue;
    }
    probe.failed = false;
    probe.reported = false;
    chosen = device->name;
    return true;
  }
  probe.failed = true;
  probe.devices = std::move(pcms);
  probe.when = now;
  if (!probe.reported) {
    probe.reported = true;
    QTRACE(2, "AUDIO", "no " << DirectionWord(dir)
                             << " device can be opened; calls go on without sound until one appears");
  }
  return false;
}

void SoundSystem::CheckSoundDevices() {
  std::string play = PlayDeviceName(), record = RecordDeviceName(), chosen;
  bool changed = false;
  const auto outputs = backend_.Devices(qaudio::Direction::Playback);
  if (!NamePresent(outputs, play) && ChooseWorkingDevice(qaudio::Direction::Playback, outputs, chosen)) {
    QTRACE(3, "AUDIO", "play device \"" << play << "\" is gone; using \"" << chosen << "\"");
    play = chosen;
    changed = true;
  }
  const auto inputs = backend_.Devices(qaudio::Direction::Capture);
  if (!NamePresent(inputs, record) && ChooseWorkingDevice(qaudio::Direction::Capture, inputs, chosen)) {
    QTRACE(3, "AUDIO", "record device \"" << record << "\" is gone; using \"" << chosen << "\"");
    record = chosen;
    changed = true;
  }
  if (changed) SelectSoundDevices(play, record);
}

bool SoundSystem::DevicesOpen() {
  bool all = true;
  for (const auto dir : {qaudio::Direction::Playback, qaudio::Direction::Capture}) {
    const std::string name = dir == qaudio::Direction::Playback ? PlayDeviceName() : RecordDeviceName();
    const auto devices = backend_.Devices(dir);
    // The device a call opens for NAME: the one so named (in any case), else the default.
    const qaudio::DeviceInfo* device = nullptr;
    for (const auto& d : devices)
      if (device == nullptr && !name.empty() && d.id != qaudio::kDefaultDevice &&
          (SameNameIgnoringCase(d.name, name) || d.pcm == name))
        device = &d;
    for (const auto& d : devices)
      if (device == nullptr && d.id == qaudio::kDefaultDevice) device = &d;
    if (device == nullptr || backend_.Open(dir, *device, qaudio::MonoPcm16(), 0, 0) == nullptr) {
      QTRACE(3, "AUDIO", "the " << DirectionWord(dir) << " device \"" << name << "\" does not open");
      all = false;
    }
  }
  return all;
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
