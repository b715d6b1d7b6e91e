#include "LoopbackAudio.h"

#include <algorithm>
#include <cstring>

#include "platform/audio/Pacer.h"

namespace localservice {

namespace {

constexpr std::size_t kBytesPerMs = 16;  // 8000 frames/s, 2 bytes each
constexpr std::size_t kMaxLineBytes = 2000 * kBytesPerMs;

class LoopStream final : public qaudio::AudioStream {
 public:
  LoopStream(qaudio::Direction dir, const qaudio::PcmFormat& format, unsigned bufferFrames,
             std::shared_ptr<AudioLoop> loop)
      : dir_(dir), format_(format), pacer_(format.rate, bufferFrames), loop_(std::move(loop)) {
    device_.id = qaudio::kDefaultDevice;
    device_.name = "Echo loop";
    device_.pcm = "loopback";
  }
  bool Write(const void* data, std::size_t bytes) override {
    if (dir_ != qaudio::Direction::Playback) return false;
    std::size_t frames = bytes / format_.FrameBytes();
    if (frames != 0 && !pacer_.BeforeWrite(frames)) return false;
    loop_->Put(data, bytes);
    return true;
  }
  bool Read(void* data, std::size_t bytes) override {
    if (dir_ != qaudio::Direction::Capture) return false;
    loop_->Get(data, bytes);
    std::size_t frames = bytes / format_.FrameBytes();
    return frames == 0 || pacer_.AfterRead(frames);
  }
  void Drain() override { pacer_.Drain(); }
  void Drop() override { pacer_.Reset(); }
  void Abort() override { pacer_.Abort(); }
  const qaudio::PcmFormat& Format() const override { return format_; }
  const qaudio::DeviceInfo& Device() const override { return device_; }

 private:
  qaudio::Direction dir_;
  qaudio::PcmFormat format_;
  qaudio::DeviceInfo device_;
  qaudio::Pacer pacer_;
  std::shared_ptr<AudioLoop> loop_;
};

}  // namespace

AudioLoop::AudioLoop(unsigned delayMs) : delayBytes_(std::max<std::size_t>(delayMs, 20) * kBytesPerMs) {}

void AudioLoop::Put(const void* data, std::size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(data);
  std::lock_guard<std::mutex> lock(mutex_);
  line_.insert(line_.end(), p, p + bytes);
  if (line_.size() > kMaxLineBytes) line_.erase(line_.begin(), line_.begin() + (line_.size() - kMaxLineBytes));
}

void AudioLoop::Get(void* data, std::size_t bytes) {
  auto* out = static_cast<uint8_t*>(data);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!flowing_ && line_.size() >= delayBytes_) flowing_ = true;
  std::size_t n = flowing_ ? std::min(bytes, line_.size()) : 0;
  std::copy(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(n), out);
  line_.erase(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(n));
  std::memset(out + n, 0, bytes - n);
  // Ran dry (the caller paused or packets were lost): build the delay up again.
  if (flowing_ && line_.empty()) flowing_ = false;
}

std::vector<qaudio::DeviceInfo> LoopbackBackend::Devices(qaudio::Direction) {
  qaudio::DeviceInfo d;
  d.id = qaudio::kDefaultDevice;
  d.name = "Echo loop";
  d.pcm = "loopback";
  return {d};
}

std::unique_ptr<qaudio::AudioStream> LoopbackBackend::Open(qaudio::Direction dir, const qaudio::DeviceInfo&,
                                                           const qaudio::PcmFormat& format, unsigned periodFrames,
                                                           unsigned periods) {
  if (!next_ || format.bits != 16 || format.channels != 1) return nullptr;
  return std::make_unique<LoopStream>(dir, format, periodFrames * std::max(periods, 2u), next_);
}

}  // namespace localservice
