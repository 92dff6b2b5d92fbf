// From the filter's rows to a picture: which part of the picture a crop
// takes, what the rows of each depth hold, and where each row goes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kernels/kernels.h"
#include "picture/picture.h"
#include "read/filter_session.h"

namespace meps {

// Columns left..right and rows top..bottom, inclusive, rows counted from
// the top.
struct Area {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t Width() const { return right - left + 1; }
  int32_t Height() const { return bottom - top + 1; }
};

// The part of a width x height picture that the filter delivers for the
// cropRect crop, by the import's own rule: none, meaning the whole picture,
// or the crop clipped to the picture. Where the filter would deliver its
// one-pixel stand-in instead, throws UsageError.
std::optional<Area> CropArea(const RECT& crop, int32_t width, int32_t height);

// Whether every entry of palette (three bytes an entry) is a grey.
bool IsGreyPalette(const std::vector<uint8_t>& palette);

// What the rows of the header's depth become: 1 bit bilevel, 2 and 4 bits
// grey of as many bits, 8 bits grey (RGB if the palette has colours), 24
// bits RGB, 32 bits CMYK. Throws Failure for other depths.
PixelKind DeliveredKind(const Header& header);

// What the filter's rows of one header become in a picture of the
// delivered kind: 24-bit rows arrive as blue, green, red; 8-bit and 1-bit
// rows go through the palette.
class RowPlacer {
 public:
  explicit RowPlacer(const Header& header);

  PixelKind Kind() const { return m_kind; }
  // bytes, a row of width pixels as the filter delivers it, into row.
  void Place(std::span<const uint8_t> bytes, int32_t width, uint8_t* row) const;

 private:
  int32_t m_bitsPerPixel;
  PixelKind m_kind;
  std::array<uint8_t, 3 * 256> m_palette{};  // 8-bit values; identity where none given
  WidePalette m_widePalette{};               // m_palette, for lookUpTriples
  bool m_invertBits = false;                 // palette entry 1 is the darker
  bool m_identityGrey = false;               // entry i is grey i: rows copy as they come
};

// Which rows of a width x height import arrived: row index 0 is the bottom
// row, and each index comes once with the bytes of a whole row.
class RowArrivals {
 public:
  RowArrivals(int32_t bitsPerPixel, int32_t width, int32_t height);

  // The row from the top that index stands for. Throws Failure for a row
  // out of place or of another size.
  int32_t Arrive(int32_t index, std::span<const uint8_t> bytes, int32_t pixels);
  int32_t Width() const { return m_width; }
  int32_t MissingRows() const { return m_height - m_rows; }
  // Throws Failure unless every row arrived.
  void RequireAll() const;

 private:
  int32_t m_bitsPerPixel;
  int32_t m_width;
  int32_t m_height;
  std::vector<bool> m_placed;
  int32_t m_rows = 0;
};

// Places the rows of an import in a width x height picture.
class PictureAssembler final : public RowSink {
 public:
  // With whiteRows, rows that never arrive stay white.
  PictureAssembler(const Header& header, int32_t width, int32_t height, bool whiteRows = false);

  void Row(int32_t index, std::span<const uint8_t> bytes, int32_t pixels) override;

  int32_t MissingRows() const { return m_arrivals.MissingRows(); }
  // Throws Failure unless every row arrived.
  Picture Take();
  // The picture whatever arrived.
  Picture TakeAsItStands() { return std::move(m_picture); }

 private:
  RowPlacer m_placer;
  RowArrivals m_arrivals;
  Picture m_picture;
};

// A copy of the VMXBITMAP that a thumbnail import leaves in importResult,
// which is released.
Picture TakeThumbnail(uint64_t importResult);

}  // namespace meps
