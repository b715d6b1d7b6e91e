// Samples: the 16-bit signal primitives behind the tones, the microphone gain, the welcome
// message conversion and the level graphs. Every primitive does nothing when a vector it needs
// is missing or the length is not positive; all are re-entrant.
#pragma once

#include <cstdint>

namespace audio {

using Sample = std::int16_t;

/// A vector of N samples whose start is aligned to 32 bytes, or null (N <= 0 or no memory).
Sample* AllocSamples(int n);
/// Releases a vector from AllocSamples; null is allowed.
void FreeSamples(Sample* v);
/// Sets N samples to 0.
void ZeroSamples(Sample* v, int n);
/// Writes v[k] = m * cos(phase + 2 pi f k) truncated toward zero for k = 0 .. n-1 and advances
/// PHASE by 2 pi f n, reduced into [0, 2 pi). Needs m > 0, 0 <= f < 0.5, 0 <= phase < 2 pi;
/// otherwise nothing is written. False when nothing was written.
bool GenerateTone(Sample* v, int n, double m, double f, double& phase);
/// b[k] = (a[k] + b[k]) / 2^s, rounded half to even and saturated (s <= 16; above, b is zeroed).
void AddScaled(const Sample* a, Sample* b, int n, int s);
/// v[k] = c * v[k] / 2^s, rounded half to even and saturated (s <= 30; above, v is zeroed).
void MultiplyScaled(int c, Sample* v, int n, int s);
/// The standard deviation of N >= 2 samples times 2^-s, rounded half to even and saturated at
/// 2147483647 (0 when the radicand is not positive), into RESULT. False for invalid arguments.
bool StdDev(const Sample* v, int n, std::int32_t& result, int s);

}  // namespace audio
