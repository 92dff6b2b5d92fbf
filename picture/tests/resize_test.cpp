// The resize filter on pictures small enough to work out by hand.
#include "picture/resize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/errors.h"

namespace {

using Bytes = std::vector<uint8_t>;
using meps::Picture;
using meps::PixelKind;

Picture Make(int32_t width, int32_t height, PixelKind kind, const Bytes& pixels) {
  Picture picture(width, height, kind);
  picture.pixels = pixels;
  return picture;
}

struct FilterCase {
  const char* name;
  Picture source;
  int32_t width;
  int32_t height;
  PixelKind kind;
  Bytes pixels;
};

}  // namespace

TEST(Resized, WeightedMeansWorkedOutByHand) {
  const FilterCase cases[] = {
      // Each target pixel the mean of a 2 x 2 block; 0.5 rounds up, 0.25 down.
      {"grey 4 x 4 to 2 x 2",
       Make(4, 4, PixelKind::Grey, {0, 0, 10, 20, 0, 2, 30, 40, 1, 0, 100, 100, 0, 0, 100, 101}),
       2,
       2,
       PixelKind::Grey,
       {1, 25, 0, 100}},
      // 3 to 2: a target pixel takes one source pixel whole and half of the
      // middle one, (2a + b) / 3 and (b + 2c) / 3 each way.
      {"grey 3 x 3 to 2 x 2, fractional weights",
       Make(3, 3, PixelKind::Grey, {0, 255, 90, 30, 60, 0, 255, 0, 255}),
       2,
       2,
       PixelKind::Grey,
       // (4*0 + 2*255 + 2*30 + 60) / 9 = 70, (2*255 + 4*90 + 60 + 0) / 9 = 103.33,
       // (2*30 + 60 + 4*255 + 2*0) / 9 = 126.67, (60 + 2*0 + 2*0 + 4*255) / 9 = 120
       {70, 103, 127, 120}},
      {"grey 3 x 1 to 2 x 1",
       Make(3, 1, PixelKind::Grey, {0, 255, 90}),
       2,
       1,
       PixelKind::Grey,
       {85, 145}},
      {"RGB channel by channel",
       Make(2, 1, PixelKind::Rgb, {10, 200, 0, 20, 100, 255}),
       1,
       1,
       PixelKind::Rgb,
       {15, 150, 128}},
      {"CMYK channel by channel, not through RGB",
       Make(2, 2, PixelKind::Cmyk, {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255}),
       1,
       1,
       PixelKind::Cmyk,
       {64, 64, 64, 64}},
      // Bits 1 0 1 1 over 0 0 1 1, 1 white: (255 + 0 + 0 + 0) / 4 and 255.
      {"bilevel becomes grey",
       Make(4, 2, PixelKind::Bilevel, {0xB0, 0x30}),
       2,
       1,
       PixelKind::Grey,
       {64, 255}},
      {"bilevel at its own size is grey 0 and 255",
       Make(3, 1, PixelKind::Bilevel, {0xA0}),
       3,
       1,
       PixelKind::Grey,
       {255, 0, 255}},
      // Premultiplied: the transparent pixel's blue stays out of the colour.
      {"RGBA opaque red beside transparent blue",
       Make(2, 1, PixelKind::Rgba, {255, 0, 0, 255, 0, 0, 255, 0}),
       1,
       1,
       PixelKind::Rgba,
       {255, 0, 0, 128}},
      // (255*200 + 85*100) / (255 + 85) = 175; alpha (255 + 85) / 2 = 170.
      {"RGBA colours weighted by alpha",
       Make(2, 1, PixelKind::Rgba, {200, 40, 0, 255, 100, 40, 255, 85}),
       1,
       1,
       PixelKind::Rgba,
       {175, 40, 64, 170}},
      {"RGBA wholly transparent",
       Make(2, 1, PixelKind::Rgba, {200, 40, 9, 0, 100, 40, 7, 0}),
       1,
       1,
       PixelKind::Rgba,
       {0, 0, 0, 0}},
      // Centres at -1/4, 1/4, 3/4 and 5/4 of a source pixel: the edges
      // held, (3a + b) / 4 and (a + 3b) / 4 between.
      {"grey 2 to 4, bilinear",
       Make(2, 1, PixelKind::Grey, {0, 200}),
       4,
       1,
       PixelKind::Grey,
       {0, 50, 150, 200}},
      {"grey 2 to 3, one centre on the middle",
       Make(2, 1, PixelKind::Grey, {0, 200}),
       3,
       1,
       PixelKind::Grey,
       {0, 100, 200}},
      {"one pixel to 3 x 2",
       Make(1, 1, PixelKind::Rgb, {1, 2, 3}),
       3,
       2,
       PixelKind::Rgb,
       {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}},
      // Enlarged down the rows, averaged across: columns (0, 100) and
      // (40, 200) give 50 and 120, then 2 rows to 4 as above.
      {"reduced across, enlarged down",
       Make(2, 2, PixelKind::Grey, {0, 100, 40, 200}),
       1,
       4,
       PixelKind::Grey,
       {50, 68, 103, 120}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture out = meps::Resized(c.source, c.width, c.height);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(out.pixels, c.pixels);
  }
}

TEST(Resized, ItsOwnSizeGivesTheSamePixels) {
  for (const PixelKind kind : {PixelKind::Grey, PixelKind::Rgb, PixelKind::Rgba, PixelKind::Cmyk}) {
    Picture picture(5, 3, kind);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
      picture.pixels[i] = static_cast<uint8_t>(i * 53 + 7);
    }
    // Opaque, as premultiplying would round the colours of the others.
    if (kind == PixelKind::Rgba) {
      for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
    }
    picture.xResolution = 11811024;
    picture.yResolution = 2834646;
    const Picture out = meps::Resized(picture, 5, 3);
    EXPECT_EQ(out.pixels, picture.pixels) << meps::KindName(kind);
    EXPECT_EQ(out.xResolution, picture.xResolution);
    EXPECT_EQ(out.yResolution, picture.yResolution);
  }
}

// The printed size stays; no resolution stays none.
TEST(Resized, ResolutionFollowsThePixels) {
  Picture picture(4, 6, PixelKind::Grey);
  picture.xResolution = 11811024;
  picture.yResolution = 2834646;
  const Picture smaller = meps::Resized(picture, 2, 2);
  EXPECT_EQ(smaller.xResolution, 5905512);
  EXPECT_EQ(smaller.yResolution, 944882);
  const Picture larger = meps::Resized(picture, 12, 9);
  EXPECT_EQ(larger.xResolution, 35433072);
  EXPECT_EQ(larger.yResolution, 4251969);
  picture.xResolution = 0;
  EXPECT_EQ(meps::Resized(picture, 2, 2).xResolution, 0);
}

// A constant picture stays constant whatever the ratio: the weights of
// every target pixel add up to the denominator.
TEST(Resized, WeightsAddUpAtAwkwardRatios) {
  Picture picture(97, 13, PixelKind::Cmyk);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : 17 * (i % 4) + 1);
  }
  for (const meps::Size size : {meps::Size{7, 5}, {96, 12}, {98, 14}, {1, 1}, {301, 2}}) {
    const Picture out = meps::Resized(picture, size.width, size.height);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
      ASSERT_EQ(out.pixels[i], picture.pixels[i % 4]) << size.width << " x " << size.height;
    }
  }
}
