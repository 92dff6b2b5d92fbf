// The rules that place the filter's rows in the tool's picture, and the
// vector kernels that must equal them (the kernel table's lookUpTriples and
// invertBytes, kernels/kernels.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/kernel_types.h"

void LookUpTriplesPortable(const uint8_t* from, std::size_t count, const WidePalette& palette,
                           uint8_t* to);
void InvertBytesPortable(const uint8_t* from, std::size_t count, uint8_t* to);

#ifdef MEPS_X86_KERNELS
void LookUpTriplesAvx2(const uint8_t* from, std::size_t count, const WidePalette& palette,
                       uint8_t* to);
void InvertBytesAvx2(const uint8_t* from, std::size_t count, uint8_t* to);
#endif
