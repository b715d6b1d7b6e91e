#include "platform/audio/WaveOut.h"

#include "platform/Trace.h"

namespace qaudio {

std::unique_ptr<WaveOut> WaveOut::Open(const DeviceInfo& device, const PcmFormat& format,
                                       BlockDone done, AudioBackend& backend) {
  // 20 ms periods, 160 ms of buffer: room for the two blocks a player keeps in flight.
  auto stream = backend.Open(Direction::Playback, device, format, format.rate / 50, 8);
  if (!stream) return nullptr;
  return std::unique_ptr<WaveOut>(new WaveOut(std::move(stream), device, std::move(done), backend));
}

WaveOut::WaveOut(std::unique_ptr<AudioStream> stream, const DeviceInfo& device, BlockDone done,
                 AudioBackend& backend)
    : stream_(std::move(stream)), device_(device), done_(std::move(done)), backend_(backend) {
  thread_ = std::thread([this] { Run(); });
}

WaveOut::~WaveOut() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  stream_->Abort();
  wake_.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) {
    QTRACE(1, "AUDIO", "output closed from its own notification");
    thread_.detach();
    return;
  }
  thread_.join();
  // Only now is no block being read by the device thread any more.
  for (WaveBlock* block : queue_) block->queued = false;
  queue_.clear();
}

bool WaveOut::Queue(WaveBlock& block) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_ || closing_) return false;
  block.queued = true;
  queue_.push_back(&block);
  wake_.notify_all();
  return true;
}

bool WaveOut::Failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

bool WaveOut::GetVolumeCaps(bool& separate) { return backend_.GetVolumeCaps(device_, separate); }
bool WaveOut::GetVolume(VolumeWord& volume) { return backend_.GetVolume(device_, volume); }
bool WaveOut::SetVolume(VolumeWord volume) { return backend_.SetVolume(device_, volume); }

void WaveOut::Run() {
  qtrace::SetThreadName("wave-out");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (closing_) return;
    WaveBlock* block = queue_.front();
    lock.unlock();
    bool ok = stream_->Write(block->data, block->bytes);
    lock.lock();
    if (closing_) return;
    if (!ok) {
      // The device failed: every block comes back so its owner can end the playback.
      failed_ = true;
      std::deque<WaveBlock*> returned;
      returned.swap(queue_);
      for (WaveBlock* b : returned) b->queued = false;
      lock.unlock();
      QTRACE(2, "AUDIO", "playback on \"" << device_.name << "\" ended by a device error");
      for (WaveBlock* b : returned)
        if (done_) done_(*b);
      lock.lock();
      continue;
    }
    queue_.pop_front();
    if (queue_.empty()) {
      // The last block of a run counts as done only once it has been heard.
      lock.unlock();
      stream_->Drain();
      lock.lock();
      if (closing_) return;
    }
    block->queued = false;
    lock.unlock();
    if (done_) done_(*block);
    lock.lock();
  }
}

}  // namespace qaudio
