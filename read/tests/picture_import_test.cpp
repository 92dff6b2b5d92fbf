// Where the filter's rows go, what a crop takes, and the arguments that
// describe them.
#include "read/picture_import.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/errors.h"

namespace {

using Bytes = std::vector<uint8_t>;
using meps::Area;
using meps::Header;
using meps::PixelKind;

// The two resolutions differ so that a mix-up of x and y would show. Without a palette its size is
// 0, as the cases of 2, 4, 24 and 32 bits use it.
Header HeaderOf(int32_t bitsPerPixel, Bytes palette = {}) {
  Header header;
  header.width = 2;
  header.height = 3;
  header.bitsPerPixel = bitsPerPixel;
  header.xResolution = 2834646;
  header.yResolution = 11811024;
  // Three bytes an entry. This has to come before the move, which leaves the palette unspecified.
  header.paletteSize = static_cast<uint32_t>(palette.size() / 3);
  header.palette = std::move(palette);
  return header;
}

// The rows of a 2 x 3 picture delivered in the order of indices.
meps::Picture Assemble(const Header& header, const std::vector<int32_t>& indices,
                       const std::vector<Bytes>& rows) {
  // indices and rows run side by side, so indices must be at least as long as rows. Take refuses a
  // picture with rows missing, so callers pass all three.
  meps::PictureAssembler assembler(header, 2, 3);
  for (std::size_t i = 0; i < rows.size(); ++i) assembler.Row(indices[i], rows[i], 2);
  return assembler.Take();
}

Bytes GreyRamp() {
  Bytes palette;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop. Entry
  // i is the grey i, so bytes pass through this palette unchanged.
  for (int i = 0; i < 256; ++i) palette.insert(palette.end(), 3, static_cast<uint8_t>(i));
  return palette;
}

}  // namespace

TEST(PictureAssembler, IndexZeroIsTheBottomRowInWhateverOrder) {
  const Bytes bottom = {1, 2}, middle = {3, 4}, top = {5, 6};
  // The same picture delivered from the bottom up and from the top down must come out alike.
  for (const std::vector<int32_t>& order : {std::vector<int32_t>{0, 1, 2}, {2, 1, 0}}) {
    std::vector<Bytes> rows;
    // Puts the rows in the order of delivery: for 2, 1, 0 the top row comes first, together with
    // its index 2.
    for (const int32_t index : order)
      rows.push_back(index == 0 ? bottom : index == 1 ? middle : top);
    const meps::Picture picture = Assemble(HeaderOf(8, GreyRamp()), order, rows);
    EXPECT_EQ(picture.kind, PixelKind::Grey);
    // The picture holds the top row first, so the row of index 2 leads.
    EXPECT_EQ(picture.pixels, Bytes({5, 6, 3, 4, 1, 2}));
    EXPECT_EQ(picture.xResolution, 2834646);
    EXPECT_EQ(picture.yResolution, 11811024);
  }
}

TEST(PictureAssembler, WhatTheRowsOfEachDepthBecome) {
  const Bytes blackWhite = {0, 0, 0, 255, 255, 255};
  const Bytes whiteBlack = {255, 255, 255, 0, 0, 0};
  Bytes colours = GreyRamp();
  // Byte 23 is the third of entry 7, making it 7, 7, 99. One such entry turns the whole picture to
  // Rgb, so index 1, a grey, also becomes three bytes.
  colours[3 * 7 + 2] = 99;  // entry 7 is not grey
  // A row is two pixels, so at 1 bit the low six bits are fill and at 2 bits the low four: E7
  // becomes E0. With white first in the palette the bits are turned over as well: 7F gives 80.
  const struct {
    const char* name;
    Header header;
    Bytes row;
    PixelKind kind;
    Bytes pixels;
  } cases[] = {
      {"1 bit, 1 white: fill bits cleared",
       HeaderOf(1, blackWhite),
       {0xFF},
       PixelKind::Bilevel,
       {0xC0}},
      {"1 bit, palette white then black",
       HeaderOf(1, whiteBlack),
       {0x7F},
       PixelKind::Bilevel,
       {0x80}},
      {"2 bits as they come, fill bits cleared", HeaderOf(2), {0xE7}, PixelKind::Grey2, {0xE0}},
      {"4 bits as they come", HeaderOf(4), {0x9F}, PixelKind::Grey4, {0x9F}},
      {"8 bits through the palette",
       HeaderOf(8,
                [] {
                  Bytes inverted;
                  // Entry i holds 255 - i, so index 200 becomes 55. The counter must be signed to
                  // fall below 0 and end the loop.
                  for (int i = 255; i >= 0; --i)
                    inverted.insert(inverted.end(), 3, static_cast<uint8_t>(i));
                  return inverted;
                }()),
       {0, 200},
       PixelKind::Grey,
       {255, 55}},
      {"8 bits with a colour palette",
       HeaderOf(8, colours),
       {7, 1},
       PixelKind::Rgb,
       {7, 7, 99, 1, 1, 1}},
      {"24 bits from blue, green, red",
       HeaderOf(24),
       {1, 2, 3, 4, 5, 6},
       PixelKind::Rgb,
       {3, 2, 1, 6, 5, 4}},
      {"32 bits as they come",
       HeaderOf(32),
       {1, 2, 3, 4, 5, 6, 7, 8},
       PixelKind::Cmyk,
       {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const auto& c : cases) {
    // All three rows are alike, so the check of the first does not depend on the order of rows.
    const meps::Picture picture = Assemble(c.header, {0, 1, 2}, {c.row, c.row, c.row});
    EXPECT_EQ(picture.kind, c.kind) << c.name;
    Bytes firstRow(picture.Row(0), picture.Row(0) + picture.RowBytes());
    EXPECT_EQ(firstRow, c.pixels) << c.name;
  }
}

// Two pixels of 24 bits need exactly 6 bytes. Each case changes one argument of an otherwise good
// call.
TEST(PictureAssembler, RowsThatDoNotFitAreRefused) {
  const Header header = HeaderOf(24);
  const Bytes row(6);
  const struct {
    const char* name;
    int32_t index;
    Bytes bytes;
    int32_t pixels;
  } cases[] = {
      {"index below 0", -1, row, 2},
      {"index past the top", 3, row, 2},
      {"too few bytes", 0, Bytes(5), 2},
      {"another width", 0, row, 3},
  };
  for (const auto& c : cases) {
    // A new assembler for each case, so that nothing of a refused row carries over.
    meps::PictureAssembler assembler(header, 2, 3);
    EXPECT_THROW(assembler.Row(c.index, c.bytes, c.pixels), meps::Failure) << c.name;
  }
  meps::PictureAssembler twice(header, 2, 3);
  twice.Row(1, row, 2);
  EXPECT_THROW(twice.Row(1, row, 2), meps::Failure);
  // Rows 0 and 2 never came, so there is no whole picture to take.
  EXPECT_THROW(twice.Take(), meps::Failure);
  EXPECT_THROW(meps::PictureAssembler(HeaderOf(16), 2, 3), meps::Failure);
  EXPECT_THROW(meps::PictureAssembler(header, 0, 3), meps::Failure);
}

// All four edges are inclusive: 10 to 29 is 20 columns. Edges past the picture are drawn in to 0
// or to the last pixel, 99 of 100. 98 to 150 thus leaves columns 98 and 99, and two are still
// enough.
TEST(CropArea, AsTheFilterCutsIt) {
  const struct {
    RECT crop;
    int32_t width, height;
    std::optional<Area> area;  // none: the whole picture
  } cases[] = {
      {{0, 0, 0, 0}, 100, 80, std::nullopt},
      {{50, 10, 20, 60}, 100, 100, std::nullopt},  // right below left
      {{10, 20, 29, 59}, 100, 100, Area{10, 20, 29, 59}},
      {{90, 90, 200, 200}, 100, 100, Area{90, 90, 99, 99}},
      {{-5, -5, 10, 10}, 100, 100, Area{0, 0, 10, 10}},
      {{98, 0, 150, 50}, 100, 100, Area{98, 0, 99, 50}},
  };
  for (const auto& c : cases) {
    const std::optional<Area> area = meps::CropArea(c.crop, c.width, c.height);
    // Must stop the test on a mismatch, since the comparison below reads both areas.
    ASSERT_EQ(area.has_value(), c.area.has_value()) << c.crop.left << "," << c.crop.top;
    if (!area) continue;
    EXPECT_EQ(std::vector<int32_t>({area->left, area->top, area->right, area->bottom}),
              std::vector<int32_t>({c.area->left, c.area->top, c.area->right, c.area->bottom}));
  }
}

// Where the filter would hand over its one-pixel stand-in.
TEST(CropArea, RefusesWhatTheFilterWouldTurnIntoOnePixel) {
  // After the edges are drawn in, 99 to 150 leaves column 99 alone. The last case has a good crop,
  // but the picture's own width leaves a single column.
  const struct {
    RECT crop;
    int32_t width, height;
  } cases[] = {
      {{99, 0, 150, 50}, 100, 100},  // one column
      {{0, 99, 50, 150}, 100, 100},  // one row
      {{200, 200, 300, 300}, 100, 100},
      {{0, 0, 10, 10}, 1, 50},  // a picture one pixel wide
  };
  for (const auto& c : cases) {
    EXPECT_THROW(meps::CropArea(c.crop, c.width, c.height), meps::UsageError) << c.crop.left;
  }
}
