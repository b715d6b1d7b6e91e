// AlsaBackend: the sound devices of ALSA (libasound2) behind the AudioBackend interface.
#pragma once

#include "platform/audio/AudioBackend.h"

namespace qaudio {

/// ALSA devices: "default" is the system default; the other devices are the PCMs that ALSA's
/// name hints show (one per sound card, sound servers, PCMs of the user's configuration).
/// Devices without a reachable hardware mixer get a software volume on the program's own
/// streams. Devices that do not keep time are paced in real time.
class AlsaBackend final : public AudioBackend {
 public:
  AlsaBackend();
  std::string Name() const override { return "ALSA"; }
  std::vector<DeviceInfo> Devices(Direction dir) override;
  std::unique_ptr<AudioStream> Open(Direction dir, const DeviceInfo& device,
                                    const PcmFormat& format, unsigned periodFrames,
                                    unsigned periods) override;
  bool GetVolumeCaps(const DeviceInfo& device, bool& separate) override;
  bool GetVolume(const DeviceInfo& device, VolumeWord& volume) override;
  bool SetVolume(const DeviceInfo& device, VolumeWord volume) override;
};

}  // namespace qaudio
