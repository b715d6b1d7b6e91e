// Greeting: the welcome message as the answering machine sends it, made once at start-up from
// "WelcomeMessage.wav" and converted to the program's 8000 samples per second, mono.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/SoundClip.h"

namespace audio {

/// Index of the welcome message's clip.
constexpr int kGreetingClipIndex = 4;
/// The welcome message in use, relative to the working directory.
inline const char* const kWelcomeMessageFile = "WelcomeMessage.wav";

/// Integer factors of the conversion to 8000 samples per second: each sample is repeated UP
/// times, then groups of DOWN samples are averaged.
struct RateFactors {
  int up;
  int down;
  bool operator==(const RateFactors&) const = default;
};

/// The factors for CHANNELS interleaved channels at RATE samples per second (channels count as
/// extra rate: averaging folds them to mono). DOWN is 0 when channels * rate is below 1000.
RateFactors GreetingRateFactors(std::uint32_t channels, std::uint32_t rate);

/// SAMPLES repeated and averaged by FACTORS (an incomplete last group is dropped); empty when a
/// factor is below 1.
std::vector<Sample> ConvertGreetingRate(const std::vector<Sample>& samples, RateFactors factors);

/// The samples of the WAVE file PATH at 8000 per second, mono: 8-bit (unsigned) or 16-bit
/// linear PCM of any rate and channel count. Empty when the file is missing, not such a file
/// or its rate cannot be converted (channels * rate below 1000).
std::vector<Sample> ReadGreeting(const std::string& path);

/// Makes CLIP (normally the clip with index 4) from the WAVE file PATH; an empty clip when the
/// file cannot be used. Returns the clip's length in samples.
int LoadGreeting(SoundClip& clip, const std::string& path = kWelcomeMessageFile);

}  // namespace audio
