// The inner loops of the filter and of the tool that places its rows, one
// table of them per instruction set. Every table gives exactly what the
// portable one gives; the widest this processor runs is chosen once, at
// load, and callers call through Kernels() without testing the processor
// themselves. Tests and benchmarks may choose each supported table in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernels/kernel_types.h"

enum class Isa : uint8_t { Portable, Ssse3, Avx2, Avx512 };

struct KernelTable {
  const char* name;
  Isa isa;
  // Decodes digit pairs from text[0, length) into out, at most count bytes,
  // skipping every byte that is no hexadecimal digit, also between the two
  // digits of a pair. pendingDigit carries a high digit (the character, or
  // 0 for none) from the text before and, when the text ends first, to the
  // text after. Once count bytes are written, read is the position after
  // the last low digit; otherwise it is length.
  HexRun (*decodeHex)(const uint8_t* text, int32_t length, uint8_t* out, int32_t count,
                      uint8_t& pendingDigit);
  // Swaps the first and third byte of each of the bytes / 3 pixels: the
  // files store 24-bit pixels red first, rows leave the filter blue first.
  void (*swapRedAndBlue)(uint8_t* pixels, int32_t bytes);
  // Writes values[i] to byte `channel` of 4-byte pixel i, for count pixels,
  // and nothing else: the four-plane layout stores a row one channel after
  // the other, rows leave the filter with each pixel's channels together.
  void (*spreadChannel)(const uint8_t* values, int32_t count, int32_t channel, uint8_t* pixels);
  // Pixel i of to is the 3-byte palette entry that byte i of from names, for
  // count bytes; nothing past the 3 * count bytes is written.
  void (*lookUpTriples)(const uint8_t* from, std::size_t count, const WidePalette& palette,
                        uint8_t* to);
  // Byte i of to is the complement of byte i of from, for count bytes.
  void (*invertBytes)(const uint8_t* from, std::size_t count, uint8_t* to);
};

// The table in use: at load the one ChosenKernelTable picks for the
// environment variable MEPS_KERNELS.
const KernelTable& Kernels();
// The supported table of the name request ("portable", "ssse3", "avx2" or
// "avx512"), so that tests and bug reports can run each one through the
// library's real entry point; the widest this processor supports for no
// name, or one it does not support.
const KernelTable& ChosenKernelTable(const char* request);
// The tables this processor can run, the portable one first.
std::span<const KernelTable* const> SupportedKernelTables();
// Makes table the one in use; it must be one of SupportedKernelTables().
void UseKernels(const KernelTable& table);
