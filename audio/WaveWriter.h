// WaveWriter: the program's own WAVE files (recordings of calls, the welcome message recorded
// in the incoming-call dialog): the canonical 44-byte header for 16-bit mono samples at 8000 per
// second, written with both sizes 0 and completed when the file is closed.
#pragma once

#include <cstddef>
#include <cstdio>

namespace audio {

/// Length of the canonical header.
constexpr std::size_t kWaveHeaderBytes = 44;

/// Opens PATH for writing (created or emptied), unbuffered; null when it cannot be opened.
std::FILE* OpenWaveFile(const char* path);

/// Writes the header with both sizes 0 at the current position of FILE; false on a write error.
bool WriteWaveHeader(std::FILE* file);

/// Sets the RIFF size (length - 8, offset 4) and the data size (length - 44, offset 40) from
/// FILE's length (what reached the file, whatever writes failed before). Returns the length,
/// or -1 when it cannot be read, is shorter than the header or too long for the sizes.
long CompleteWaveHeader(std::FILE* file);

}  // namespace audio
