#include "platform/audio/Beeper.h"

#include <cmath>
#include <numbers>

#include "platform/Trace.h"
#include "platform/audio/NullStream.h"

namespace qaudio {

Beeper::Beeper(const std::string& deviceName, AudioBackend& backend) {
  PcmFormat format = MonoPcm16(kRate);
  // Short periods keep the latency of a stop request at a few tens of milliseconds.
  stream_ = backend.Open(Direction::Playback, ResolveDevice(Direction::Playback, deviceName),
                         format, kRate / 100, 4);
  audible_ = stream_ != nullptr;
  if (!stream_) {
    QTRACE(5, "RING", "no output device for the beeper; ringing silently");
    stream_ = std::make_unique<NullStream>(Direction::Playback, format, kRate / 25);
  }
}

Beeper::~Beeper() { stream_->Drop(); }

void Beeper::Beep(unsigned frequency, unsigned ms) {
  std::size_t count = static_cast<std::size_t>(kRate) * ms / 1000;
  samples_.resize(count);
  const double step = 2 * std::numbers::pi * frequency / kRate;
  for (std::size_t i = 0; i < count; ++i) {
    samples_[i] = static_cast<std::int16_t>(kAmplitude * std::sin(phase_));
    phase_ = std::fmod(phase_ + step, 2 * std::numbers::pi);
  }
  if (!stream_->Write(samples_.data(), count * sizeof(std::int16_t)) && audible_) {
    QTRACE(2, "RING", "beeper device failed; ringing silently");
    stream_ = std::make_unique<NullStream>(Direction::Playback, MonoPcm16(kRate), kRate / 25);
    audible_ = false;
    stream_->Write(samples_.data(), count * sizeof(std::int16_t));
  }
}

void Beeper::Finish() { stream_->Drain(); }

}  // namespace qaudio
