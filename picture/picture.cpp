/*
 * Describes the memory layout of each pixel kind and turns pictures from one kind into another.
 * The sizes all come from Channels and SampleBits, through RowBytes. Both Convert overloads check
 * the pair of kinds first, then send each row through ConvertRow, which fetches one sample at a
 * time from Component. The overload that takes over its picture reuses the bytes when the new rows
 * are no longer than the old ones, and otherwise hands the work to the copying one.
 */
#include "picture/picture.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace meps {

std::size_t Channels(PixelKind kind) {
  switch (kind) {
    case PixelKind::Bilevel:
    case PixelKind::Grey2:
    case PixelKind::Grey4:
    case PixelKind::Grey:
      return 1;
    case PixelKind::Rgb:
      return 3;
    case PixelKind::Rgba:
    case PixelKind::Cmyk:
      break;
  }
  return 4;
}

namespace {

// Pixel i of a row packed from the high bit down, scaled from its bits to
// 0..255.
uint8_t PackedLevel(const uint8_t* row, std::size_t i, int32_t bits) {
  const auto perByte = static_cast<std::size_t>(8 / bits);
  // With 2 bits, pixel 5 lies in byte 1 at position 1, so the shift is 8 - 2 * 2 = 4 and picks
  // bits 5 and 4; a level of 2 then gives 2 * 255 / 3 = 170.
  const int shift = 8 - bits * static_cast<int>(i % perByte + 1);
  const int max = (1 << bits) - 1;
  return static_cast<uint8_t>(((row[i / perByte] >> shift) & max) * 255 / max);
}

// A bilevel, grey or RGB pixel's value in one of red, green and blue.
uint8_t Component(PixelKind from, const uint8_t* row, int32_t x, std::size_t c) {
  // For the grey kinds c is ignored, so asking for red, green and blue gives the same level three
  // times.
  const auto i = static_cast<std::size_t>(x);
  switch (from) {
    case PixelKind::Bilevel:
    case PixelKind::Grey2:
    case PixelKind::Grey4:
      return PackedLevel(row, i, SampleBits(from));
    case PixelKind::Grey:
      return row[i];
    case PixelKind::Cmyk:
      // Ink 200 with black 100 sums to 300, is held to 255 and gives 0; without the limit the cast
      // would wrap to a bright value.
      return static_cast<uint8_t>(255 - std::min(255, row[4 * i + c] + row[4 * i + 3]));
    case PixelKind::Rgb:
    case PixelKind::Rgba:
      break;
  }
  return row[Channels(from) * i + c];
}

}  // namespace

std::string_view KindName(PixelKind kind) {
  switch (kind) {
    case PixelKind::Bilevel:
      return "1-bit black and white";
    case PixelKind::Grey2:
      return "2-bit grey";
    case PixelKind::Grey4:
      return "4-bit grey";
    case PixelKind::Grey:
      return "8-bit grey";
    case PixelKind::Rgb:
      return "24-bit RGB";
    case PixelKind::Rgba:
      return "32-bit RGB with alpha";
    case PixelKind::Cmyk:
      break;
  }
  return "32-bit CMYK";
}

int32_t SampleBits(PixelKind kind) {
  switch (kind) {
    case PixelKind::Bilevel:
      return 1;
    case PixelKind::Grey2:
      return 2;
    case PixelKind::Grey4:
      return 4;
    case PixelKind::Grey:
    case PixelKind::Rgb:
    case PixelKind::Rgba:
    case PixelKind::Cmyk:
      break;
  }
  return 8;
}

std::size_t RowBytes(PixelKind kind, int32_t width) {
  const auto bits =
      static_cast<std::size_t>(width) * Channels(kind) * static_cast<std::size_t>(SampleBits(kind));
  // Rounds up to whole bytes, so each row starts on a byte of its own: 10 bilevel pixels take 2
  // bytes.
  return (bits + 7) / 8;
}

Picture::Picture(int32_t w, int32_t h, PixelKind k)
    : width(w), height(h), kind(k), pixels(meps::RowBytes(k, w) * static_cast<std::size_t>(h)) {}

bool CanConvert(PixelKind from, PixelKind to) {
  if (from == to) return true;
  switch (to) {
    case PixelKind::Grey:
      // Fewer than 8 bits means one of the packed greys; grey itself has already returned above as
      // the same kind.
      return SampleBits(from) < 8;
    case PixelKind::Rgb:
      return from != PixelKind::Rgba;
    case PixelKind::Bilevel:
    case PixelKind::Grey2:
    case PixelKind::Grey4:
    case PixelKind::Rgba:
    case PixelKind::Cmyk:
      break;
  }
  return false;
}

// Each pixel is read whole before it is written, so target may be the
// row's own start when the converted row is no longer: every byte written
// then lies before the bytes still to be read.
void ConvertRow(PixelKind from, const uint8_t* row, int32_t width, PixelKind to, uint8_t* target) {
  const std::size_t channels = Channels(to);
  // Room for the largest channel count, four.
  uint8_t values[4];
  for (int32_t x = 0; x < width; ++x) {
    for (std::size_t c = 0; c < channels; ++c) values[c] = Component(from, row, x, c);
    std::copy_n(values, channels, target + static_cast<std::size_t>(x) * channels);
  }
}

namespace {

void ConvertRow(const Picture& from, int32_t y, PixelKind to, uint8_t* target) {
  ConvertRow(from.kind, from.Row(y), from.width, to, target);
}

void RequireConvertible(PixelKind from, PixelKind to) {
  if (!CanConvert(from, to)) throw std::logic_error("no such conversion");
}

}  // namespace

Picture Convert(const Picture& picture, PixelKind to) {
  if (picture.kind == to) return picture;
  RequireConvertible(picture.kind, to);
  Picture out(picture.width, picture.height, to);
  out.xResolution = picture.xResolution;
  out.yResolution = picture.yResolution;
  for (int32_t y = 0; y < picture.height; ++y) ConvertRow(picture, y, to, out.Row(y));
  return out;
}

Picture Convert(Picture&& picture, PixelKind to) {
  if (picture.kind == to) return std::move(picture);
  RequireConvertible(picture.kind, to);
  const std::size_t rowBytes = meps::RowBytes(to, picture.width);
  // Longer rows would overwrite source rows not yet read: 100 grey pixels take 100 bytes, but 300
  // as RGB.
  if (rowBytes > picture.RowBytes()) return Convert(std::as_const(picture), to);
  for (int32_t y = 0; y < picture.height; ++y) {
    // The source row is found by the old row length and the target by the new one. For CMYK 10
    // pixels wide, row 2 is read at byte 80 and written at byte 60.
    ConvertRow(picture, y, to, picture.pixels.data() + static_cast<std::size_t>(y) * rowBytes);
  }
  picture.pixels.ShrinkTo(rowBytes * static_cast<std::size_t>(picture.height));
  // Set only after the loop, since Row() works out its offset from kind.
  picture.kind = to;
  return std::move(picture);
}

// Halving 3000 pixels to 1500 halves the resolution too; an unknown resolution of 0 stays 0. The
// product is taken in double because it can exceed 32 bits; sourcePixels must not be 0.
int32_t ScaledResolution(int32_t resolution, int32_t pixels, int32_t sourcePixels) {
  return static_cast<int32_t>(std::lround(static_cast<double>(resolution) * pixels / sourcePixels));
}

}  // namespace meps
