// A decoded picture as the tool hands it to the writers: rows top first,
// whatever order the filter delivered them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "picture/pixel_buffer.h"

namespace meps {

enum class PixelKind {
  Bilevel,  // 1 bit a pixel, leftmost in the high bit, 1 = white
  Grey2,    // 2 bits a pixel, packed as bilevel, 0 black to 3 white
  Grey4,    // 4 bits a pixel, packed as bilevel, 0 black to 15 white
  Grey,     // 1 byte a pixel
  Rgb,      // red, green, blue
  Rgba,     // red, green, blue, alpha (thumbnails only)
  Cmyk      // cyan, magenta, yellow, black; 0 = no ink
};

std::string_view KindName(PixelKind kind);

// Samples a pixel has (1 for bilevel), bits a sample has, and bytes a row
// of width pixels takes.
std::size_t Channels(PixelKind kind);
int32_t SampleBits(PixelKind kind);
std::size_t RowBytes(PixelKind kind, int32_t width);

struct Size {
  int32_t width;
  int32_t height;
};

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  PixelKind kind = PixelKind::Grey;
  // Pixels per kilometre as the filter's record carries them; 0 = unknown.
  int32_t xResolution = 0;
  int32_t yResolution = 0;
  PixelBuffer pixels;  // height rows of RowBytes(kind, width)

  Picture() = default;
  Picture(int32_t w, int32_t h, PixelKind k);

  std::size_t RowBytes() const { return meps::RowBytes(kind, width); }
  uint8_t* Row(int32_t y) { return pixels.data() + static_cast<std::size_t>(y) * RowBytes(); }
  const uint8_t* Row(int32_t y) const {
    return pixels.data() + static_cast<std::size_t>(y) * RowBytes();
  }
};

// A picture resized or resampled keeps its printed size, so its resolution follows the
// number of pixels.
int32_t ScaledResolution(int32_t resolution, int32_t pixels, int32_t sourcePixels);

// Whether Convert can turn from into to: the same kind; bilevel, 2-bit and
// 4-bit grey to grey or RGB; grey to RGB; CMYK to RGB.
bool CanConvert(PixelKind from, PixelKind to);

// Levels of fewer bits are scaled to 0..255 (a 4-bit level v becomes
// v * 255 / 15), as PostScript draws them. CMYK becomes RGB without colour
// management: each of red, green and blue is 255 less the sum of its ink
// and black, at least 0.
Picture Convert(const Picture& picture, PixelKind to);
// The same, converting in place where the converted rows take no more bytes
// (CMYK to RGB), so that the picture is held once.
Picture Convert(Picture&& picture, PixelKind to);
// One row of width pixels of kind from into target as kind to, as Convert
// converts each row; target may be row itself when the converted row takes
// no more bytes.
void ConvertRow(PixelKind from, const uint8_t* row, int32_t width, PixelKind to, uint8_t* target);

}  // namespace meps
