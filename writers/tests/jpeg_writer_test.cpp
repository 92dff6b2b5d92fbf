// JPEG out, read back with libjpeg: every kind the format takes, its
// resolution, the quality, the sRGB profile of CMYK converted through
// profiles (in PNG too), and errors in words, on one thread and in bands.
#include "writers/jpeg_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "read/colour.h"
#include "support/errors.h"
#include "testing/new_file.h"
#include "testing/picture_files.h"
#include "testing/temp_folder.h"
#include "writers/image_writers.h"

namespace {

using meps::Format;
using meps::Picture;
using meps::PixelKind;
using meps::WriteOptions;

// A smooth level at (x, y), as photographs mostly are.
uint8_t Level(int32_t x, int32_t y, int32_t c) {
  const double v = 127.5 + 100 * std::sin(x / 9.0 + c) * std::cos(y / 7.0 - c);
  return static_cast<uint8_t>(std::lround(v));
}

// Packed kinds hold the level's top bits.
Picture Smooth(PixelKind kind, int32_t width, int32_t height) {
  Picture picture(width, height, kind);
  const int32_t bits = meps::SampleBits(kind);
  const auto channels = static_cast<int32_t>(meps::Channels(kind));
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = picture.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t c = 0; c < channels; ++c) {
        const uint8_t level = Level(x, y, c);
        if (bits == 8) {
          row[x * channels + c] = level;
          continue;
        }
        const int32_t bit = x * bits;
        row[bit / 8] |= static_cast<uint8_t>((level >> (8 - bits)) << (8 - bits - bit % 8));
      }
    }
  }
  return picture;
}

void WriteWith(const Picture& picture, Format format, const std::filesystem::path& path,
               const WriteOptions& options) {
  const NewFile out(path);
  meps::WritePicture(picture, format, out.Descriptor(), path, options);
}

double MeanError(const Picture& a, const Picture& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    sum += std::abs(a.pixels[i] - b.pixels[i]);
  }
  return sum / static_cast<double>(a.pixels.size());
}

struct KindCase {
  PixelKind kind;
  PixelKind stored;
  double meanError;  // at most, at quality 95
};

// 1-bit pictures are all edges, which JPEG smooths.
const KindCase kKinds[] = {
    {PixelKind::Bilevel, PixelKind::Grey, 6.0}, {PixelKind::Grey2, PixelKind::Grey, 2.0},
    {PixelKind::Grey4, PixelKind::Grey, 1.5},   {PixelKind::Grey, PixelKind::Grey, 1.5},
    {PixelKind::Rgb, PixelKind::Rgb, 1.5},      {PixelKind::Cmyk, PixelKind::Rgb, 1.5},
};

}  // namespace

TEST(JpegWriter, EveryKindAsGreyOrRgbCloseToTheSource) {
  const TempFolder dir;
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(std::string(meps::KindName(c.kind)));
    Picture picture = Smooth(c.kind, 61, 45);  // not a whole number of 8 x 8 blocks
    picture.xResolution = 11811024;            // 300 dpi
    picture.yResolution = 2834646;             // 72 dpi
    WriteOptions options;
    options.quality = 95;
    WriteWith(picture, Format::Jpeg, dir / "out.jpg", options);
    const JpegRead read = ReadJpeg(dir / "out.jpg");
    const Picture expected = meps::Convert(picture, c.stored);
    ASSERT_EQ(read.picture.kind, c.stored);
    ASSERT_EQ(read.picture.width, 61);
    ASSERT_EQ(read.picture.height, 45);
    EXPECT_LE(MeanError(read.picture, expected), c.meanError);
    EXPECT_EQ(read.densityUnit, 1);
    EXPECT_EQ(read.xDensity, 300);
    EXPECT_EQ(read.yDensity, 72);
    EXPECT_TRUE(read.iccProfile.empty());
  }
  EXPECT_THROW(WriteWith(Picture(2, 2, PixelKind::Rgba), Format::Jpeg, dir / "a.jpg", {}),
               meps::UsageError);
}

// No resolution, or one below half a dot per inch, which JFIF cannot hold
// in whole dots: square pixels, no unit.
TEST(JpegWriter, ResolutionLeftOutWhenUnknownOrOutOfRange) {
  const TempFolder dir;
  for (const int32_t resolution : {0, 10, 19685}) {  // 0, 0.0003 and 0.49999 dpi
    Picture picture = Smooth(PixelKind::Grey, 8, 8);
    picture.xResolution = resolution;
    picture.yResolution = 2834646;
    WriteWith(picture, Format::Jpeg, dir / "out.jpg", {});
    const JpegRead read = ReadJpeg(dir / "out.jpg");
    EXPECT_EQ(read.densityUnit, 0) << resolution;
    EXPECT_EQ(read.xDensity, read.yDensity) << resolution;
  }
}

TEST(JpegWriter, QualityTradesSizeForError) {
  const TempFolder dir;
  const Picture picture = Smooth(PixelKind::Rgb, 120, 90);
  std::optional<std::uintmax_t> lastSize;
  std::optional<double> lastError;
  for (const int quality : {100, 90, 50, 1}) {
    WriteOptions options;
    options.quality = quality;
    WriteWith(picture, Format::Jpeg, dir / "out.jpg", options);
    const std::uintmax_t size = std::filesystem::file_size(dir / "out.jpg");
    const double error = MeanError(ReadJpeg(dir / "out.jpg").picture, picture);
    if (lastSize) {
      EXPECT_LT(size, *lastSize) << quality;
      EXPECT_GT(error, *lastError) << quality;
    }
    lastSize = size;
    lastError = error;
  }
}

// CMYK converted through profiles is sRGB, and says so: JPEG embeds the
// profile, PNG writes an sRGB chunk; RGB from the formula carries neither.
TEST(JpegWriter, SrgbFromProfilesMarked) {
  const TempFolder dir;
  const std::optional<std::filesystem::path> profile = meps::DefaultCmykProfile();
  ASSERT_TRUE(profile) << "Ghostscript's default_cmyk.icc is not installed";
  const meps::CmykToRgb transform(*profile, meps::Intent::Relative);
  const Picture cmyk = Smooth(PixelKind::Cmyk, 30, 20);
  WriteOptions managed;
  managed.cmykToRgb = &transform;
  managed.quality = 100;
  WriteWith(cmyk, Format::Jpeg, dir / "managed.jpg", managed);
  WriteWith(cmyk, Format::Png, dir / "managed.png", managed);
  WriteWith(cmyk, Format::Jpeg, dir / "formula.jpg", {});
  WriteWith(cmyk, Format::Png, dir / "formula.png", {});
  WriteWith(Smooth(PixelKind::Rgb, 30, 20), Format::Png, dir / "rgb.png", managed);

  const JpegRead jpeg = ReadJpeg(dir / "managed.jpg");
  EXPECT_TRUE(std::ranges::equal(jpeg.iccProfile, transform.OutputProfile()));
  const PngRead png = ReadPng(dir / "managed.png");
  EXPECT_TRUE(png.srgb);
  EXPECT_TRUE(png.picture.pixels == meps::ConvertCmyk(cmyk, transform, 1).pixels);
  EXPECT_LE(MeanError(jpeg.picture, png.picture), 1.0);
  EXPECT_TRUE(ReadJpeg(dir / "formula.jpg").iccProfile.empty());
  EXPECT_FALSE(ReadPng(dir / "formula.png").srgb);
  EXPECT_FALSE(ReadPng(dir / "rgb.png").srgb);
  // TIFF keeps CMYK as it is.
  WriteWith(cmyk, Format::Tiff, dir / "cmyk.tif", managed);
  const TiffRead tiff = ReadTiff(dir / "cmyk.tif");
  EXPECT_EQ(tiff.picture.kind, PixelKind::Cmyk);
  EXPECT_TRUE(tiff.iccProfile.empty());
}

TEST(JpegWriter, ErrorsInWords) {
  const TempFolder dir;
  struct Case {
    const char* what;
    Picture picture;
    std::filesystem::path path;
    const char* words;
    unsigned threads = 1;
  };
  const Case cases[] = {
      {"too wide", Picture(65501, 1, PixelKind::Grey), dir / "wide.jpg", "65500"},
      {"disk full", Picture(64, 64, PixelKind::Grey), "/dev/full", "cannot write /dev/full"},
      {"too wide, in three bands", Picture(65501, 17, PixelKind::Grey), dir / "wide.jpg",
       "wide.jpg: Maximum supported image dimension is 65500", 7},
      {"disk full, in bands", Smooth(PixelKind::Rgb, 600, 400), "/dev/full",
       "cannot write /dev/full", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int descriptor = open(c.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(descriptor, 0);
    WriteOptions options;
    options.threads = c.threads;
    try {
      meps::WriteJpeg(c.picture, descriptor, c.path, options);
      ADD_FAILURE() << "no error";
    } catch (const meps::Failure& error) {
      EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
    }
    close(descriptor);
  }
}
