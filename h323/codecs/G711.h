// G711: the A-law and µ-law sample companding of ITU-T G.711, by table.
#pragma once

#include <cstdint>

namespace h323::g711 {

/// The A-law byte of a 16-bit linear sample.
uint8_t LinearToALaw(int16_t sample);
/// The 16-bit linear sample of an A-law byte.
int16_t ALawToLinear(uint8_t code);
/// The µ-law byte of a 16-bit linear sample.
uint8_t LinearToULaw(int16_t sample);
/// The 16-bit linear sample of a µ-law byte.
int16_t ULawToLinear(uint8_t code);

}  // namespace h323::g711
