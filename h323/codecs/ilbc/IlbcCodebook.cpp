#include "h323/codecs/ilbc/IlbcCodebook.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "h323/codecs/ilbc/IlbcVector.h"

namespace h323::ilbc {
namespace {

// Vectors of the section of M (plain lags first, then for 40-sample vectors the periodic ones).
int SectionSize(int memory, int length) {
  int size = memory - length + 1;
  if (length == kSubLength) size += length / 2;
  return size;
}

// Writes vector INDEX of the section of M to OUT[0], OUT[STRIDE], ...
void SectionVector(const float* m, int memory, int index, int length, float* out, int stride = 1) {
  int plain = memory - length + 1;
  if (index < plain) {
    const float* src = m + memory - length - index;
    for (int j = 0; j < length; ++j) out[j * stride] = src[j];
    return;
  }
  // Lag 20..39: the last LAG samples repeated, the joint smoothed over five samples.
  int lag = index - plain + length / 2;
  int blendStart = lag - 5;
  for (int j = 0; j < blendStart; ++j) out[j * stride] = m[memory - lag + j];
  float alpha = 0.0f;
  for (int j = blendStart; j < lag; ++j) {
    out[j * stride] = (1.0f - alpha) * m[memory - lag + j] + alpha * m[memory - 2 * lag + j];
    alpha += 0.2f;
  }
  for (int j = lag; j < length; ++j) out[j * stride] = m[memory - 2 * lag + j];
}

// The vectors the reference decoder reads past the filtered section of a codebook of
// vectors shorter than 40 samples (the 7-bit indices 126 and 127 of the 20 ms mode's state
// extension, 23 samples from 85): K = LENGTH + 2 * (INDEX - 2 * SECTION), the last K / 2
// samples of the filtered memory M repeated from K back, the joint smoothed over five samples.
// False (no such vector) past what the memory holds.
bool InterpolatedVector(const float* m, int memory, int k, int length, float* out) {
  const int high = k / 2, low = high - 5;
  if (low < 0 || high > length || k > memory) return false;
  for (int j = 0; j < low; ++j) out[j] = m[memory - high + j];
  float alpha = 0.0f;
  for (int j = low; j < high; ++j) {
    out[j] = (1.0f - alpha) * m[memory - high + j] + alpha * m[memory - k + j];
    alpha += 0.2f;
  }
  for (int j = high; j < length; ++j) out[j] = m[memory - k + j];
  return true;
}

// The memory passed through the expansion filter, centred on the filter's middle (the memory
// counts as zero outside its MEMORY samples). Tap by tap over the whole memory, so that the
// loop runs over samples side by side.
void FilterMemory(const float* mem, int memory, float* out) {
  constexpr int kBefore = kFilterLength - 1 - kFilterLength / 2, kAfter = kFilterLength / 2;
  float padded[kBefore + kMemoryLength + kAfter] = {};
  std::copy(mem, mem + memory, padded + kBefore);
  std::fill(out, out + memory, 0.0f);
  for (int i = 0; i < kFilterLength; ++i) {
    const float h = kCodebookFilter[i];
    const float* src = padded + kBefore + kFilterLength / 2 - i;
    for (int n = 0; n < memory; ++n) out[n] += h * src[n];
  }
}

const float* GainTable(int stage, int* size) {
  if (stage == 0) {
    *size = 32;
    return kGain5;
  }
  if (stage == 1) {
    *size = 16;
    return kGain4;
  }
  *size = 8;
  return kGain3;
}

float GainScale(int stage, float previous) {
  return stage == 0 ? 1.0f : std::max(std::fabs(previous), 0.1f);
}

}  // namespace

int CodebookSize(int memory, int length) { return 2 * SectionSize(memory, length); }

void CodebookVector(const float* mem, int memory, int index, int length, float* out) {
  int section = SectionSize(memory, length);
  if (index < 0 || memory > kMemoryLength || length > memory || (index >= 2 * section && length == kSubLength)) {
    std::fill(out, out + length, 0.0f);
    return;
  }
  if (index < section) {
    SectionVector(mem, memory, index, length, out);
    return;
  }
  float filtered[kMemoryLength];
  FilterMemory(mem, memory, filtered);
  if (index < 2 * section)
    SectionVector(filtered, memory, index - section, length, out);
  else if (!InterpolatedVector(filtered, memory, length + 2 * (index - 2 * section), length, out))
    std::fill(out, out + length, 0.0f);
}

float DequantiseGain(int stage, int index, float previous) {
  int size = 0;
  const float* table = GainTable(stage, &size);
  index = std::clamp(index, 0, size - 1);
  return GainScale(stage, previous) * table[index];
}

int QuantiseGain(int stage, float gain, float previous, float* quantised) {
  int size = 0;
  const float* table = GainTable(stage, &size);
  float scale = GainScale(stage, previous);
  // The tables rise: find the neighbours of GAIN and take the nearer one.
  float target = gain / scale;
  int hi = static_cast<int>(std::lower_bound(table, table + size, target) - table);
  int best = hi;
  if (hi == size) {
    best = size - 1;
  } else if (hi > 0 && std::fabs(target - table[hi - 1]) <= std::fabs(table[hi] - target)) {
    best = hi - 1;
  }
  *quantised = scale * table[best];
  return best;
}

void ConstructVector(const float* mem, int memory, const int* index, const int* gainIndex, int length,
                     float* out) {
  std::fill(out, out + length, 0.0f);
  const int section = SectionSize(memory, length);
  const bool usable = memory <= kMemoryLength && length <= memory;
  float filtered[kMemoryLength];
  bool haveFiltered = false;  // filtered once, when a stage takes from the filtered memory
  float previous = 1.0f;
  float vec[kSubLength];
  for (int s = 0; s < kStages; ++s) {
    float g = DequantiseGain(s, gainIndex[s], previous);
    previous = g;
    const int i = index[s];
    if (!usable || i < 0 || (i >= 2 * section && length == kSubLength)) {
      std::fill(vec, vec + length, 0.0f);
    } else if (i < section) {
      SectionVector(mem, memory, i, length, vec);
    } else {
      if (!haveFiltered) FilterMemory(mem, memory, filtered);
      haveFiltered = true;
      if (i < 2 * section)
        SectionVector(filtered, memory, i - section, length, vec);
      else if (!InterpolatedVector(filtered, memory, length + 2 * (i - 2 * section), length, vec))
        std::fill(vec, vec + length, 0.0f);
    }
    for (int n = 0; n < length; ++n) out[n] += g * vec[n];
  }
}

bool RestrictedToShort(int index, int* shortIndex) {
  if (index >= 0 && index < 44) {
    *shortIndex = index;
  } else if (index >= 108 && index < 172) {
    *shortIndex = index - 64;
  } else if (index >= 236 && index < 256) {
    *shortIndex = index - 128;
  } else {
    return false;
  }
  return true;
}

int ShortToRestricted(int shortIndex) {
  if (shortIndex >= 44 && shortIndex < 108) return shortIndex + 64;
  if (shortIndex >= 108 && shortIndex < 128) return shortIndex + 128;
  return shortIndex;
}

void SearchCodebook(const float* mem, int memory, const float* target, int length, bool restricted, int* index,
                    int* gainIndex, float* out) {
  constexpr int kMaxVectors = 2 * (kMemoryLength + kSubLength / 2);
  constexpr int kPeriodic = kSubLength / 2;
  constexpr int kBlock = 16;  // plain vectors whose correlations are summed side by side (4 x Float4)
  const int size = CodebookSize(memory, length);
  const int section = SectionSize(memory, length);
  const int plain = memory - length + 1;
  const int periodic = section - plain;  // 20 for 40-sample vectors, else none
  float filtered[kMemoryLength];
  FilterMemory(mem, memory, filtered);
  const float* memories[2] = {mem, filtered};

  // Both memories time-reversed: the plain vectors' sample n then lies at rising addresses for
  // rising vector numbers, so the correlations of a block of them run side by side. The zeros
  // after the memory let the last block run past the last vector.
  float reversed[2][kMemoryLength + kBlock] = {};
  for (int h = 0; h < 2; ++h)
    for (int j = 0; j < memory; ++j) reversed[h][j] = memories[h][memory - 1 - j];
  // The periodic vectors are built, sample by sample across the vectors for the same reason;
  // the plain ones are read from the memory.
  float periodicVectors[2][kSubLength][kPeriodic];
  float energy[kMaxVectors + 3] = {};  // read four at a time
  for (int h = 0; h < 2; ++h) {
    const float* m = memories[h];
    double e = 0.0;
    for (int n = 0; n < length; ++n) e += double(m[memory - length + n]) * m[memory - length + n];
    for (int i = 0; i < plain; ++i) {
      energy[h * section + i] = static_cast<float>(e);
      if (i + 1 < plain) {
        double in = m[memory - length - i - 1], outgoing = m[memory - 1 - i];
        e = std::max(0.0, e + in * in - outgoing * outgoing);
      }
    }
    if (periodic == 0) continue;
    for (int k = 0; k < periodic; ++k) SectionVector(m, memory, plain + k, length, &periodicVectors[h][0][k], kPeriodic);
    float pe[kPeriodic] = {};
    for (int n = 0; n < length; ++n)
      for (int k = 0; k < kPeriodic; ++k) pe[k] += periodicVectors[h][n][k] * periodicVectors[h][n][k];
    for (int k = 0; k < periodic; ++k) energy[h * section + plain + k] = pe[k];
  }
  // The vectors each stage may choose: all with energy in the first, the restricted set after.
  int candidates[2][kMaxVectors];
  int candidateCount[2] = {0, 0};
  for (int i = 0; i < size; ++i) {
    if (energy[i] < 1e-6f) continue;
    candidates[0][candidateCount[0]++] = i;
    int unused;
    if (!restricted || RestrictedToShort(i, &unused)) candidates[1][candidateCount[1]++] = i;
  }

  float residual[kSubLength];
  std::memcpy(residual, target, sizeof(float) * length);
  std::fill(out, out + length, 0.0f);
  float previous = 1.0f;
  float corr[kMaxVectors + 3] = {};
  float vec[kSubLength];
  for (int s = 0; s < kStages; ++s) {
    for (int h = 0; h < 2; ++h) {
      float* c = corr + h * section;
      for (int i0 = 0; i0 < plain; i0 += kBlock) {
        Float4 a0 = {}, a1 = {}, a2 = {}, a3 = {};
        for (int n = 0; n < length; ++n) {
          const float t = residual[n];
          const Float4 tv = Splat4(t);
          const float* r = reversed[h] + (length - 1 - n) + i0;
          a0 += tv * Load4(r);
          a1 += tv * Load4(r + 4);
          a2 += tv * Load4(r + 8);
          a3 += tv * Load4(r + 12);
        }
        float acc[kBlock];
        Store4(acc, a0);
        Store4(acc + 4, a1);
        Store4(acc + 8, a2);
        Store4(acc + 12, a3);
        std::copy(acc, acc + std::min(kBlock, plain - i0), c + i0);
      }
      if (periodic == 0) continue;
      float acc[kPeriodic] = {};
      for (int n = 0; n < length; ++n) {
        const float t = residual[n];
        for (int k = 0; k < kPeriodic; ++k) acc[k] += t * periodicVectors[h][n][k];
      }
      std::copy(acc, acc + periodic, c + plain);
    }
    // With its best gain a vector takes c^2/e off the error; with a quantised gain less. The
    // bound of every vector at once (vectors without energy give values never looked at).
    float bound[kMaxVectors + 3];
    for (int i = 0; i < size; i += 4) {
      const Float4 c = Load4(corr + i);
      Store4(bound + i, c * c / Load4(energy + i));
    }
    int best = -1, bestGain = 0;
    float bestGainValue = 0.0f;
    float bestReduction = 0.0f;
    const int* list = candidates[s == 0 ? 0 : 1];
    const int count = candidateCount[s == 0 ? 0 : 1];
    for (int k = 0; k < count; ++k) {
      const int i = list[k];
      if (best >= 0 && bound[i] <= bestReduction) continue;
      float c = corr[i];
      if (s == 0 && c <= 0.0f) continue;  // the first stage's gains are positive
      float g = c / energy[i];
      if (s == 0) g = std::min(g, kMaxGain);
      float q = 0.0f;
      int gi = QuantiseGain(s, g, previous, &q);
      float reduction = 2.0f * q * c - q * q * energy[i];
      if (best < 0 || reduction > bestReduction) {
        bestReduction = reduction;
        best = i;
        bestGain = gi;
        bestGainValue = q;
      }
    }
    if (best < 0) {
      // Nothing to take from (silent memory or target): the smallest gain of the first vector.
      best = 0;
      bestGain = s == 0 ? 0 : (s == 1 ? 7 : 3);
      bestGainValue = DequantiseGain(s, bestGain, previous);
    }
    index[s] = best;
    gainIndex[s] = bestGain;
    previous = bestGainValue;
    // The chosen vector exactly as the decoder builds it.
    SectionVector(memories[best < section ? 0 : 1], memory, best % section, length, vec);
    for (int n = 0; n < length; ++n) {
      float v = bestGainValue * vec[n];
      residual[n] -= v;
      out[n] += v;
    }
  }
}

}  // namespace h323::ilbc
