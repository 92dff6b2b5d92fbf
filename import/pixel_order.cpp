/*
 * Reorders channel bytes: plain portable loops, and entry points that forward to the routines
 * Kernels() supplies.
 */
#include "import/pixel_order.h"

#include <utility>

#include "import/pixel_order_kernels.h"

void SwapRedAndBluePortable(uint8_t* pixels, int32_t bytes) {
  // A trailing partial pixel stays untouched: with 8 bytes, i stops after 3, leaving bytes 6 and
  // 7.
  for (int32_t i = 0; i + 3 <= bytes; i += 3) std::swap(pixels[i], pixels[i + 2]);
}

void SpreadChannelPortable(const uint8_t* values, int32_t count, int32_t channel, uint8_t* pixels) {
  for (int32_t i = 0; i < count; ++i) pixels[4 * i + channel] = values[i];
}

void SwapRedAndBlue(uint8_t* pixels, int32_t bytes) {
  Kernels().swapRedAndBlue(pixels, bytes);
}

void SpreadChannel(const uint8_t* values, int32_t count, int32_t channel, uint8_t* pixels) {
  Kernels().spreadChannel(values, count, channel, pixels);
}
