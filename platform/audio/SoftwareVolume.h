// SoftwareVolume: the volume of the program's own playback streams on devices whose hardware
// mixer cannot be reached. Kept per device for the life of the process; full volume at first.
#pragma once

#include <cstddef>
#include <string>

#include "platform/audio/AudioTypes.h"

namespace qaudio {

/// The software volume of the device with backend identifier PCM (both channels 65535 at first).
VolumeWord GetSoftwareVolume(const std::string& pcm);
/// Sets the software volume of the device with backend identifier PCM.
void SetSoftwareVolume(const std::string& pcm, VolumeWord volume);
/// Scales interleaved 16-bit samples in place by VOLUME (left channel 0, right channel 1; mono
/// uses the mean of both). Full volume leaves the samples untouched.
void ApplySoftwareVolume(std::int16_t* samples, std::size_t frames, unsigned channels,
                         VolumeWord volume);

}  // namespace qaudio
