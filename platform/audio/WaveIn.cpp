#include "platform/audio/WaveIn.h"

#include "platform/Trace.h"

namespace qaudio {

std::unique_ptr<WaveIn> WaveIn::Open(const DeviceInfo& device, const PcmFormat& format,
                                     BlockDone done, AudioBackend& backend) {
  auto stream = backend.Open(Direction::Capture, device, format, format.rate / 50, 8);
  if (!stream) return nullptr;
  return std::unique_ptr<WaveIn>(new WaveIn(std::move(stream), device, std::move(done)));
}

WaveIn::WaveIn(std::unique_ptr<AudioStream> stream, const DeviceInfo& device, BlockDone done)
    : stream_(std::move(stream)), device_(device), done_(std::move(done)) {
  thread_ = std::thread([this] { Run(); });
}

WaveIn::~WaveIn() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  stream_->Abort();
  wake_.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  thread_.join();
  for (WaveBlock* block : queue_) block->queued = false;
  queue_.clear();
}

bool WaveIn::AddBuffer(WaveBlock& block) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_ || closing_ || block.data == nullptr || block.bytes == 0) return false;
  block.queued = true;
  block.bytesRecorded = 0;
  queue_.push_back(&block);
  wake_.notify_all();
  return true;
}

bool WaveIn::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_ || closing_) return false;
  started_ = true;
  wake_.notify_all();
  return true;
}

void WaveIn::Reset() {
  std::deque<WaveBlock*> returned;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    started_ = false;
    wake_.wait(lock, [this] { return !reading_; });
    returned.swap(queue_);
    for (WaveBlock* block : returned) block->queued = false;
    if (!failed_) stream_->Drop();
  }
  for (WaveBlock* block : returned)
    if (done_) done_(*block);
}

void WaveIn::Run() {
  qtrace::SetThreadName("wave-in");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return closing_ || (started_ && !queue_.empty()); });
    if (closing_) return;
    WaveBlock* block = queue_.front();
    reading_ = true;
    lock.unlock();
    bool ok = stream_->Read(block->data, block->bytes);
    lock.lock();
    reading_ = false;
    wake_.notify_all();
    if (closing_) return;
    if (!ok) {
      failed_ = true;
      started_ = false;
      QTRACE(2, "AUDIO", "capture on \"" << device_.name << "\" ended by a device error");
      std::deque<WaveBlock*> returned;
      returned.swap(queue_);
      for (WaveBlock* b : returned) b->queued = false;
      lock.unlock();
      for (WaveBlock* b : returned)
        if (done_) done_(*b);
      lock.lock();
      continue;
    }
    queue_.pop_front();
    block->bytesRecorded = block->bytes;
    block->queued = false;
    lock.unlock();
    if (done_) done_(*block);
    lock.lock();
  }
}

}  // namespace qaudio
