// Byte orders of pixels between the file and the rows the filter delivers.
#pragma once

#include <cstdint>

// The files store 24-bit pixels red first; rows leave the filter blue first.
// Swaps the first and third byte of each of the bytes / 3 pixels.
void SwapRedAndBlue(uint8_t* pixels, int32_t bytes);

// The four-plane layout stores a row one channel after the other; rows leave
// the filter with the channels of each pixel together. Writes values[i] to
// byte `channel` of 4-byte pixel i, for count pixels, and nothing else.
void SpreadChannel(const uint8_t* values, int32_t count, int32_t channel, uint8_t* pixels);
