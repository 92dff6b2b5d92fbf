// What the kernel table and the routines it holds agree on: the instruction
// sets this build carries, and the types the routines take and give. The
// routines include this, never the table above them.
#pragma once

#include <array>
#include <cstdint>

// x86-64 builds carry SSSE3, AVX2 and AVX-512 tables beside the portable one, built
// through per-function target attributes and chosen only where the processor
// has the instructions.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MEPS_X86_KERNELS 1
#endif

// What one call of a hexadecimal decoder did: the bytes of text it passed
// and the bytes it wrote.
struct HexRun {
  int32_t read;
  int32_t written;
};

// A palette of 3-byte entries, each widened to four bytes (the fourth
// unused) so that a pixel is placed by one store.
using WidePalette = std::array<uint32_t, 256>;
WidePalette Widened(const std::array<uint8_t, 3 * 256>& palette);
