// GsmVector: the codec's SSSE3 paths on x86 (16-bit saturating adds and rounded Q15 products,
// eight at a time, each lane exactly the plain arithmetic), chosen at run time when the CPU has
// them; other CPUs and builds take the plain paths. The same choice takes the SSE2 paths (the
// lag search's correlations, the weighting filter), so that an x86 build tests every plain path
// with the vector paths switched off.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define QUORVEL_GSM_SSSE3 1
#include <tmmintrin.h>
#define QUORVEL_GSM_TARGET_SSSE3 __attribute__((target("ssse3")))
#endif

namespace h323::gsm {

/// True when this CPU runs the SSSE3 paths.
inline bool VectorPathsAvailable() {
#ifdef QUORVEL_GSM_SSSE3
  static const bool have = [] {
    __builtin_cpu_init();  // in case the first call comes from a static initialiser
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return have;
#else
  return false;
#endif
}

}  // namespace h323::gsm
