// Beeper: the PC beeper, synthesised on an output device. Where no device can be opened the
// beeps keep their timing in silence.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioBackend.h"

namespace qaudio {

class Beeper {
 public:
  /// A beeper on the output device called DEVICENAME (the system default when none has it).
  explicit Beeper(const std::string& deviceName, AudioBackend& backend = SystemAudio());
  ~Beeper();
  Beeper(const Beeper&) = delete;
  Beeper& operator=(const Beeper&) = delete;

  /// Sounds FREQUENCY Hz for MS milliseconds; returns once the tone is on its way, paced so that
  /// consecutive beeps follow each other without gaps.
  void Beep(unsigned frequency, unsigned ms);
  /// Waits until every beep has sounded.
  void Finish();
  /// True when a real device plays the beeps.
  bool Audible() const { return audible_; }

  static constexpr unsigned kRate = 8000;
  static constexpr int kAmplitude = 12000;

 private:
  std::unique_ptr<AudioStream> stream_;
  bool audible_ = false;
  double phase_ = 0;
  std::vector<std::int16_t> samples_;
};

}  // namespace qaudio
