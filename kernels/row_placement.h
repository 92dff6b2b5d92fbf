// The inner loops that place the filter's rows in the picture, a vector at
// a time where the processor has AVX2 (see platform/kernels.h) and a word
// at a time elsewhere; every kernel gives the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace meps {

// A palette of 3-byte entries, each widened to four bytes (the fourth
// unused) so that a pixel is placed by one store.
using WidePalette = std::array<uint32_t, 256>;
WidePalette Widened(const std::array<uint8_t, 3 * 256>& palette);

// Pixel i of to is the 3-byte palette entry that byte i of from names, for
// count bytes.
void LookUpTriples(const uint8_t* from, std::size_t count, const WidePalette& palette, uint8_t* to);

// Byte i of to is the complement of byte i of from, for count bytes.
void InvertBytes(const uint8_t* from, std::size_t count, uint8_t* to);

}  // namespace meps
