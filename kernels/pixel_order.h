// The pixel orders' portable rules and the vector kernels that must equal
// them (the kernel table's swapRedAndBlue and spreadChannel,
// kernels/kernels.h).
#pragma once

#include <cstdint>

#include "kernels/kernel_types.h"

void SwapRedAndBluePortable(uint8_t* pixels, int32_t bytes);
void SpreadChannelPortable(const uint8_t* values, int32_t count, int32_t channel, uint8_t* pixels);

#ifdef MEPS_X86_KERNELS
void SwapRedAndBlueAvx2(uint8_t* pixels, int32_t bytes);
void SpreadChannelAvx2(const uint8_t* values, int32_t count, int32_t channel, uint8_t* pixels);
#endif
