#include "platform/audio/NullStream.h"

#include <cstring>

namespace qaudio {

NullStream::NullStream(Direction dir, const PcmFormat& format, unsigned bufferFrames)
    : dir_(dir), format_(format), pacer_(format.rate, bufferFrames) {
  device_.id = kDefaultDevice;
  device_.name = "No sound device";
}

bool NullStream::Write(const void*, std::size_t bytes) {
  if (dir_ != Direction::Playback) return false;
  std::size_t frames = bytes / format_.FrameBytes();
  return frames == 0 || pacer_.BeforeWrite(frames);
}

bool NullStream::Read(void* data, std::size_t bytes) {
  if (dir_ != Direction::Capture) return false;
  std::size_t frames = bytes / format_.FrameBytes();
  // Silence: unsigned 8-bit samples rest at 128, all others at 0.
  std::memset(data, format_.bits == 8 ? 0x80 : 0, bytes);
  return frames == 0 || pacer_.AfterRead(frames);
}

void NullStream::Drain() { pacer_.Drain(); }

void NullStream::Drop() { pacer_.Reset(); }

void NullStream::Abort() { pacer_.Abort(); }

}  // namespace qaudio
