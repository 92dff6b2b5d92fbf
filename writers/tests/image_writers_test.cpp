// Every picture kind in every format, read back with libpng, libtiff and a
// Netpbm reader.
#include "writers/image_writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "support/errors.h"
#include "testing/netpbm.h"
#include "testing/new_file.h"
#include "testing/picture_files.h"
#include "testing/temp_folder.h"

namespace {

using meps::Format;
using meps::Picture;
using meps::PixelKind;

constexpr int32_t kXResolution = 11811024;  // 300 dpi
constexpr int32_t kYResolution = 2834646;   // 72 dpi

// The bits past a packed row's last pixel are no pixels.
void ClearFillBits(Picture& picture) {
  const int32_t used = picture.width * meps::SampleBits(picture.kind) % 8;
  if (used == 0) return;
  for (int32_t y = 0; y < picture.height; ++y) {
    picture.Row(y)[picture.RowBytes() - 1] &= static_cast<uint8_t>(0xFF << (8 - used));
  }
}

// 10 pixels wide, so that bilevel and 2-bit rows have fill bits; every
// sample differs.
Picture Sample(PixelKind kind) {
  Picture picture(10, 3, kind);
  picture.xResolution = kXResolution;
  picture.yResolution = kYResolution;
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = static_cast<uint8_t>(i * 37 + 11);
  }
  ClearFillBits(picture);
  return picture;
}

// PBM's 1 is black; PAM's BLACKANDWHITE has a byte a pixel, 1 white.
Picture FromNetpbm(const Netpbm& image) {
  PixelKind kind = PixelKind::Grey;
  if (image.magic == "P6" || image.tupleType == "RGB") kind = PixelKind::Rgb;
  if (image.tupleType == "RGB_ALPHA") kind = PixelKind::Rgba;
  if (image.tupleType == "CMYK") kind = PixelKind::Cmyk;
  if (image.magic == "P4" || image.tupleType == "BLACKANDWHITE") kind = PixelKind::Bilevel;
  Picture picture(image.width, image.height, kind);
  if (kind != PixelKind::Bilevel) {
    picture.pixels = image.raster;
    return picture;
  }
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const bool white = image.magic == "P4" ? image.Sample(x, y) == 0 : image.Sample(x, y) == 1;
      if (white) picture.Row(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return picture;
}

struct StoredCase {
  Format format;
  PixelKind kind;
  std::optional<PixelKind> stored;  // none: refused
};

constexpr auto B = PixelKind::Bilevel;
constexpr auto G2 = PixelKind::Grey2;
constexpr auto G4 = PixelKind::Grey4;
constexpr auto G = PixelKind::Grey;
constexpr auto C = PixelKind::Rgb;
constexpr auto A = PixelKind::Rgba;
constexpr auto K = PixelKind::Cmyk;
const std::optional<PixelKind> kRefused;

const StoredCase kStoredCases[] = {
    {Format::Png, B, B},        {Format::Png, G, G},         {Format::Png, C, C},
    {Format::Png, A, A},        {Format::Png, K, C},         {Format::Tiff, B, B},
    {Format::Tiff, G, G},       {Format::Tiff, C, C},        {Format::Tiff, A, A},
    {Format::Tiff, K, K},       {Format::Pbm, B, B},         {Format::Pbm, G, kRefused},
    {Format::Pbm, C, kRefused}, {Format::Pgm, B, G},         {Format::Pgm, G, G},
    {Format::Pgm, C, kRefused}, {Format::Pgm, K, kRefused},  {Format::Ppm, B, C},
    {Format::Ppm, G, C},        {Format::Ppm, C, C},         {Format::Ppm, A, kRefused},
    {Format::Ppm, K, C},        {Format::Pam, B, B},         {Format::Pam, G, G},
    {Format::Pam, C, C},        {Format::Pam, A, A},         {Format::Pam, K, K},
    {Format::Png, G2, G2},      {Format::Png, G4, G4},       {Format::Tiff, G2, G2},
    {Format::Tiff, G4, G4},     {Format::Pbm, G4, kRefused}, {Format::Pgm, G2, G},
    {Format::Pgm, G4, G},       {Format::Ppm, G2, C},        {Format::Pam, G2, G},
    {Format::Pam, G4, G},
};

void WritePictureFile(const Picture& picture, Format format, const std::filesystem::path& path) {
  const NewFile out(path);
  meps::WritePicture(picture, format, out.Descriptor(), path);
}

}  // namespace

TEST(ImageWriters, EveryKindInEveryFormat) {
  const TempFolder dir;
  for (const StoredCase& c : kStoredCases) {
    const std::string name = std::string("picture") + std::string(meps::ExtensionOf(c.format));
    SCOPED_TRACE(name + ", " + std::string(meps::KindName(c.kind)));
    const Picture picture = Sample(c.kind);
    const std::filesystem::path path = dir / name;
    if (!c.stored) {
      EXPECT_THROW(WritePictureFile(picture, c.format, path), meps::UsageError);
      continue;
    }
    WritePictureFile(picture, c.format, path);
    const Picture expected = meps::Convert(picture, *c.stored);
    Picture read;
    if (c.format == Format::Png) {
      const PngRead png = ReadPng(path);
      EXPECT_EQ(png.xPerMetre, 11811u);
      EXPECT_EQ(png.yPerMetre, 2835u);
      read = png.picture;
    } else if (c.format == Format::Tiff) {
      const TiffRead tiff = ReadTiff(path);
      EXPECT_NEAR(tiff.xDpi, 300.0, 0.001);
      EXPECT_NEAR(tiff.yDpi, 72.0, 0.001);
      read = tiff.picture;
    } else {
      read = FromNetpbm(ReadNetpbm(path));
    }
    ClearFillBits(read);
    EXPECT_EQ(read.kind, *c.stored);
    EXPECT_EQ(read.width, expected.width);
    EXPECT_EQ(read.height, expected.height);
    EXPECT_EQ(read.pixels, expected.pixels);
  }
}

TEST(ImageWriters, FormatsByExtension) {
  EXPECT_EQ(meps::FormatOfPath("a/b.PNG"), Format::Png);
  EXPECT_EQ(meps::FormatOfPath("b.tif"), Format::Tiff);
  EXPECT_EQ(meps::FormatOfPath("b.tiff"), Format::Tiff);
  EXPECT_EQ(meps::FormatOfPath("b.pam"), Format::Pam);
  EXPECT_EQ(meps::FormatOfPath("b.jpg"), Format::Jpeg);
  EXPECT_EQ(meps::FormatOfPath("b.JPEG"), Format::Jpeg);
  EXPECT_EQ(meps::FormatOfPath("b.jfif"), std::nullopt);
  EXPECT_EQ(meps::FormatOfPath("png"), std::nullopt);
  EXPECT_EQ(meps::FormatOfPath("b."), std::nullopt);
}

// Levels of 2 and 4 bits spread over 0..255 as PostScript draws them.
TEST(ImageWriters, FewerBitsOfGreyScaledToBytes) {
  Picture grey2(5, 1, PixelKind::Grey2);
  grey2.pixels = {0x1B, 0x80};  // 0, 1, 2, 3, 2
  EXPECT_EQ(meps::Convert(grey2, PixelKind::Grey).pixels,
            std::vector<uint8_t>({0, 85, 170, 255, 170}));
  Picture grey4(3, 1, PixelKind::Grey4);
  grey4.pixels = {0x0F, 0x70};  // 0, 15, 7
  EXPECT_EQ(meps::Convert(grey4, PixelKind::Rgb).pixels,
            std::vector<uint8_t>({0, 0, 0, 255, 255, 255, 119, 119, 119}));
}

// Each of red, green, blue is 255 less its ink and black, at least 0.
TEST(ImageWriters, CmykAsRgbWithoutColourManagement) {
  Picture cmyk(1, 1, PixelKind::Cmyk);
  cmyk.pixels = {10, 200, 0, 100};
  EXPECT_EQ(meps::Convert(cmyk, PixelKind::Rgb).pixels, std::vector<uint8_t>({145, 0, 155}));
}
