/*
 * Byte-wise forms of the two pixel reorderings; the AVX2 kernels finish through them whatever
 * pixels remain after their last whole step.
 */
#include "kernels/pixel_order.h"

#include <utility>

void SwapRedAndBluePortable(uint8_t* pixels, int32_t bytes) {
  for (int32_t i = 0; i + 3 <= bytes; i += 3) std::swap(pixels[i], pixels[i + 2]);
}

void SpreadChannelPortable(const uint8_t* values, int32_t count, int32_t channel, uint8_t* pixels) {
  for (int32_t i = 0; i < count; ++i) pixels[4 * i + channel] = values[i];
}
