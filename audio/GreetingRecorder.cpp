#include "audio/GreetingRecorder.h"

#include <cerrno>
#include <cstring>
#include <strings.h>

#include "audio/Greeting.h"
#include "audio/WaveWriter.h"
#include "platform/Trace.h"

namespace audio {
namespace {

/// The index of the first device of DIR named NAME (case-insensitive), the system default
/// first; kNoDevice when none. An empty NAME, as a fresh installation has it, stands for the
/// system default device. FOUND gets the device.
int FindDevice(qaudio::AudioBackend& backend, qaudio::Direction dir, const std::string& name,
               qaudio::DeviceInfo& found) {
  for (const auto& device : backend.Devices(dir)) {
    if (name.empty() ? device.id == qaudio::kDefaultDevice : strcasecmp(device.name.c_str(), name.c_str()) == 0) {
      found = device;
      return device.id;
    }
  }
  return GreetingRecorder::kNoDevice;
}

}  // namespace

GreetingRecorder::GreetingRecorder(const std::string& playDevice, const std::string& recordDevice,
                                   std::string directory, qaudio::AudioBackend& backend)
    : directory_(std::move(directory)), backend_(backend), playName_(playDevice) {
  for (int i = 0; i < kBlockCount; ++i) {
    recordBuffers_[i].assign(kBlockBytes, 0);
    recordBlocks_[i].index = i;
  }
  qaudio::DeviceInfo play;
  playDevice_ = FindDevice(backend_, qaudio::Direction::Playback, playDevice, play);
  qaudio::DeviceInfo record;
  recordDevice_ = FindDevice(backend_, qaudio::Direction::Capture, recordDevice, record);
  if (recordDevice_ != kNoDevice) {
    input_ = qaudio::WaveIn::Open(
        record, qaudio::MonoPcm16(), [this](qaudio::WaveBlock& block) { OnBlockDone(block); }, backend_);
    if (!input_) QTRACE(2, "AUDIO", "cannot open \"" << recordDevice << "\" to record the welcome message");
  }
  QTRACE(5, "AUDIO", "welcome message devices: play " << playDevice_ << ", record " << recordDevice_
                                                       << (input_ ? " (open)" : ""));
}

GreetingRecorder::~GreetingRecorder() {
  if (recording_) StopRecording();
  player_.reset();  // stops and waits at most 500 ms for the end of the playback
  input_.reset();
  std::lock_guard<std::mutex> lock(fileMutex_);
  if (recordFile_ != nullptr) std::fclose(recordFile_);
  recordFile_ = nullptr;
}

std::string GreetingRecorder::WelcomePath() const {
  return directory_.empty() ? std::string(kWelcomeMessageFile) : directory_ + "/" + kWelcomeMessageFile;
}

std::string GreetingRecorder::TempPath() const {
  return directory_.empty() ? std::string(kWelcomeMessageTempFile) : directory_ + "/" + kWelcomeMessageTempFile;
}

bool GreetingRecorder::StartRecording() {
  if (!input_ || recording_) return false;
  const std::string path = TempPath();
  std::FILE* file = OpenWaveFile(path.c_str());
  if (file == nullptr) {
    QTRACE(2, "AUDIO", "cannot create \"" << path << "\": " << std::strerror(errno));
    return false;
  }
  if (!WriteWaveHeader(file)) QTRACE(2, "AUDIO", "cannot write the header of \"" << path << "\"");
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    recordFile_ = file;
  }
  recordIndex_ = 0;
  recording_ = true;
  bool started = true;
  for (int i = 0; i < kBlockCount; ++i) {
    recordBlocks_[i].data = recordBuffers_[i].data();
    recordBlocks_[i].bytes = kBlockBytes;
    started = input_->AddBuffer(recordBlocks_[i]) && started;
  }
  started = started && input_->Start();
  if (!started) {
    QTRACE(2, "AUDIO", "the record device did not start");
    recording_ = false;
    input_->Reset();
    std::lock_guard<std::mutex> lock(fileMutex_);
    std::fclose(recordFile_);
    recordFile_ = nullptr;
    std::remove(path.c_str());
    return false;
  }
  QTRACE(4, "AUDIO", "recording the welcome message into \"" << path << "\"");
  return true;
}

void GreetingRecorder::OnBlockDone(qaudio::WaveBlock& block) {
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    // Blocks handed back unfilled by a reset hold nothing to keep.
    if (recordFile_ != nullptr && block.bytesRecorded > 0)
      (void)std::fwrite(block.data, 1, block.bytesRecorded, recordFile_);
  }
  if (recording_ && input_) input_->AddBuffer(block);
  recordIndex_ = (recordIndex_ + 1) % kBlockCount;
}

void GreetingRecorder::StopRecording() {
  if (!recording_.exchange(false)) return;
  if (input_) input_->Reset();
  std::lock_guard<std::mutex> lock(fileMutex_);
  if (recordFile_ != nullptr) {
    const long length = CompleteWaveHeader(recordFile_);
    std::fclose(recordFile_);
    recordFile_ = nullptr;
    newRecording_ = true;
    QTRACE(4, "AUDIO", "welcome message recorded, " << length << " bytes");
  }
}

bool GreetingRecorder::Play() {
  if (playDevice_ == kNoDevice || recording_) return false;
  if (!player_) player_ = std::make_unique<WavePlayer>(playName_, backend_);
  const std::string path = newRecording_ ? TempPath() : WelcomePath();
  return player_->PlayFile(path);
}

bool GreetingRecorder::IsPlaying() const { return player_ && !player_->IsIdle(); }

bool GreetingRecorder::Confirm() {
  StopRecording();
  if (!newRecording_) return true;
  // rename replaces the old message in one step: a failure leaves it in place.
  if (std::rename(TempPath().c_str(), WelcomePath().c_str()) != 0) {
    QTRACE(2, "AUDIO", "cannot make \"" << TempPath() << "\" the welcome message: " << std::strerror(errno));
    return false;
  }
  newRecording_ = false;
  replaced_ = true;
  QTRACE(3, "AUDIO", "new welcome message \"" << WelcomePath() << "\"");
  return true;
}

void GreetingRecorder::Discard() {
  StopRecording();
  if (!newRecording_) return;
  player_.reset();  // the file may be playing
  if (std::remove(TempPath().c_str()) != 0)
    QTRACE(2, "AUDIO", "cannot delete \"" << TempPath() << "\": " << std::strerror(errno));
  newRecording_ = false;
}

}  // namespace audio
