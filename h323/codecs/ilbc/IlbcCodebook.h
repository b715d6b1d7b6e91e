// IlbcCodebook: the adaptive codebook of iLBC, built from the decoded residual that precedes a
// vector (its memory): vectors at every lag, for 40-sample vectors lags 20 to 39 made periodic,
// and the same again from the memory passed through the expansion filter. Three stages of
// vectors with quantised gains describe each target.
#pragma once

#include "h323/codecs/ilbc/IlbcTables.h"

namespace h323::ilbc {

/// Number of vectors of LENGTH samples a memory of MEMORY samples offers.
int CodebookSize(int memory, int length);
/// Vector INDEX of LENGTH samples from MEM (MEMORY samples, the latest last). For vectors
/// shorter than 40 samples, the indices past the two sections give the reference decoder's
/// interpolated vectors of the filtered memory (the state extension's 126 and 127 in the 20 ms
/// mode). Index out of range gives zeros.
void CodebookVector(const float* mem, int memory, int index, int length, float* out);
/// The gain of stage STAGE (0..2) from its index, scaled by the previous stage's gain.
float DequantiseGain(int stage, int index, float previous);
/// The index of the gain nearest GAIN for STAGE after PREVIOUS; QUANTISED gets its value.
int QuantiseGain(int stage, float gain, float previous, float* quantised);
/// Sum of the three stages' vectors with their gains: the decoded vector.
void ConstructVector(const float* mem, int memory, const int* index, const int* gainIndex, int length,
                     float* out);

/// Encoder search: the indices and gain indices that best describe TARGET (LENGTH samples)
/// from MEM. RESTRICTED limits the second and third stage to the 128 vectors that the first
/// coded sub-block can send. OUT gets the decoded vector.
void SearchCodebook(const float* mem, int memory, const float* target, int length, bool restricted, int* index,
                    int* gainIndex, float* out);

/// The 128 vectors the restricted stages may use, mapped to and from their 7-bit numbers.
bool RestrictedToShort(int index, int* shortIndex);
int ShortToRestricted(int shortIndex);

}  // namespace h323::ilbc
