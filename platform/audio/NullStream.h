// NullStream: a silent stream paced in real time. It stands in for a sound device where there
// is none, so that a call still sends and receives its frames at the true rate.
#pragma once

#include "platform/audio/AudioBackend.h"
#include "platform/audio/Pacer.h"

namespace qaudio {

class NullStream final : public AudioStream {
 public:
  /// A silent stream of FORMAT whose writes may run BUFFERFRAMES ahead of real time.
  NullStream(Direction dir, const PcmFormat& format, unsigned bufferFrames);
  bool Write(const void* data, std::size_t bytes) override;
  bool Read(void* data, std::size_t bytes) override;
  void Drain() override;
  void Drop() override;
  void Abort() override;
  const PcmFormat& Format() const override { return format_; }
  const DeviceInfo& Device() const override { return device_; }

 private:
  Direction dir_;
  PcmFormat format_;
  DeviceInfo device_;
  Pacer pacer_;
};

}  // namespace qaudio
