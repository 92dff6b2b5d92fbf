// Hexadecimal digit pairs decoded from a piece of text, skipping every byte
// that is no digit: the portable rule and the vector kernels that must equal
// it (the kernel table's decodeHex, kernels/kernels.h).
#pragma once

#include <cstdint>

#include "kernels/kernel_types.h"

HexRun DecodeHexPortable(const uint8_t* text, int32_t length, uint8_t* out, int32_t count,
                         uint8_t& pendingDigit);

#ifdef MEPS_X86_KERNELS
HexRun DecodeHexSsse3(const uint8_t* text, int32_t length, uint8_t* out, int32_t count,
                      uint8_t& pendingDigit);
HexRun DecodeHexAvx2(const uint8_t* text, int32_t length, uint8_t* out, int32_t count,
                     uint8_t& pendingDigit);
HexRun DecodeHexAvx512(const uint8_t* text, int32_t length, uint8_t* out, int32_t count,
                       uint8_t& pendingDigit);
#endif
