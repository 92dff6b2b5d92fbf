// The files store 24-bit pixels red first; rows leave the filter blue first.
#pragma once

#include <cstdint>

// Swaps the first and third byte of each of the bytes / 3 pixels.
void SwapRedAndBlue(uint8_t* pixels, int32_t bytes);
