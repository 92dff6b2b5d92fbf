/*
 * Converts already decoded TIFF values into the host's units and layouts. The functions share no
 * state and can be called in any order; failure shows only in the result, 0 for a resolution and
 * null for a buffer.
 */
#include "vmxflt/tiff_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

int32_t TiffPixelsPerKilometre(double value, uint16_t unit) {
  double perKilometre = 0;
  switch (unit) {
    case kTiffPerInch:
      // A kilometre is 1e6 mm and an inch 25.4, so 96 per inch gives 3779527.56, rounded below to
      // 3779528.
      perKilometre = value * (1e6 / 25.4);
      break;
    case kTiffPerCentimetre:
      perKilometre = value * 1e5;
      break;
    default:
      return 0;
  }
  // Negated so that NaN, which fails both comparisons, also returns 0.
  if (!(perKilometre >= 0 && perKilometre < std::numeric_limits<int32_t>::max())) return 0;
  return static_cast<int32_t>(std::lround(perKilometre));
}

std::unique_ptr<uint8_t[]> TiffPalette(const uint16_t* red, const uint16_t* green,
                                       const uint16_t* blue, uint32_t entries) {
  const auto eightBit = [entries](const uint16_t* map) {
    return std::all_of(map, map + entries, [](uint16_t value) { return value < 256; });
  };
  // One shift serves all three maps: a single value above 255 in any of them scales every entry,
  // 0xFFFF to 255.
  const int shift = eightBit(red) && eightBit(green) && eightBit(blue) ? 0 : 8;
  std::unique_ptr<uint8_t[]> palette(new (std::nothrow) uint8_t[std::size_t{entries} * 3]);
  if (palette == nullptr) return nullptr;
  for (uint32_t entry = 0; entry < entries; ++entry) {
    palette[entry * 3] = static_cast<uint8_t>(red[entry] >> shift);
    palette[entry * 3 + 1] = static_cast<uint8_t>(green[entry] >> shift);
    palette[entry * 3 + 2] = static_cast<uint8_t>(blue[entry] >> shift);
  }
  return palette;
}

uint32_t TiffChannels(std::optional<uint16_t> photometric,
                      std::optional<uint16_t> firstExtraSample) {
  // An empty optional equals no value, so a missing tag falls through; alpha outranks grey.
  if (firstExtraSample == kTiffAssociatedAlpha || firstExtraSample == kTiffUnassociatedAlpha) {
    return 4;
  }
  return photometric == kTiffMinIsBlack || photometric == kTiffMinIsWhite ? 1 : 3;
}

BitmapPtr BitmapFromRgba(const uint32_t* rgba, uint32_t width, uint32_t height, uint32_t channels) {
  BitmapPtr bitmap = NewBitmap(width, height, channels);
  if (bitmap == nullptr) return nullptr;
  constexpr uint32_t kShifts[4] = {0, 8, 16, 24};
  const std::size_t pixels = std::size_t{width} * height;
  uint8_t* out = bitmap->pixels;
  // Rows are written without gaps, which needs rowBytes to equal width * channels.
  for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
    for (uint32_t channel = 0; channel < channels; ++channel) {
      *out++ = static_cast<uint8_t>(rgba[pixel] >> kShifts[channel]);
    }
  }
  return bitmap;
}
