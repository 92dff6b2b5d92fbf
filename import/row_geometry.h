// Row sizes of an import.
#pragma once

#include <cstdint>

// Rows of more bits than this are refused: the single-precision row-size
// rule below is exact only this far, and a buffer it sized short would be
// written past by the decoders.
inline constexpr int64_t kMaxRowBits = int64_t{1} << 24;

// Bytes of a row of pixels at bitsPerPixel, by the rule files were read
// with: the 32-bit product in single precision times 0.125, plus 0.9999
// (minus, for a product not above 0), truncated. For products from 0 to
// kMaxRowBits this is the product over 8 rounded up.
inline int32_t RowBytes(int32_t bitsPerPixel, int32_t pixels) {
  const auto product =
      static_cast<int32_t>(static_cast<uint32_t>(bitsPerPixel) * static_cast<uint32_t>(pixels));
  const double eighth = static_cast<double>(static_cast<float>(product) * 0.125f);
  return static_cast<int32_t>(eighth > 0 ? eighth + 0.9999 : eighth - 0.9999);
}
