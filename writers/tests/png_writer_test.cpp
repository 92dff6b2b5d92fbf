// The PNG writer's rows and bands: the fast filter choice against the plain
// rule; files of every kind, odd sizes and band and thread counts read
// back by libpng and passed by pngcheck; the levels' sizes on a photograph.
#include "writers/png_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "testing/new_file.h"
#include "testing/picture_files.h"
#include "testing/temp_folder.h"
#include "writers/png_filters.h"
#include "writers/write_options.h"

namespace {

using meps::Picture;
using meps::PixelKind;

// Smooth runs broken by noise, so that every filter wins somewhere.
std::vector<uint8_t> MixedBytes(std::size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  int level = static_cast<int>(random() % 256);
  for (std::size_t i = 0; i < count; ++i) {
    const auto draw = static_cast<uint32_t>(random());
    if (draw % 16 == 0) level = static_cast<int>(draw >> 8) % 256;
    level += static_cast<int>((draw >> 4) % 5) - 2;
    bytes[i] = static_cast<uint8_t>(draw % 7 == 0 ? draw >> 16 : static_cast<uint32_t>(level));
  }
  return bytes;
}

using FilterWay = void (*)(const meps::RowContext&, uint8_t*, uint8_t*);

// The ways of choosing this processor has.
std::vector<std::pair<const char*, FilterWay>> FilterWays() {
  std::vector<std::pair<const char*, FilterWay>> ways = {{"widest", meps::FilterBest}};
#if defined(__SSE2__)
  ways.emplace_back("sse2", meps::FilterBestSse2);
  if (meps::ProcessorHasAvx2()) ways.emplace_back("avx2", meps::FilterBestAvx2);
#endif
  return ways;
}

void ExpectEveryWayAsThePlainRule(const meps::RowContext& context) {
  std::vector<uint8_t> scratch(4 * context.bytes);
  std::vector<uint8_t> plain(context.bytes + 1);
  meps::FilterBestPlain(context, plain.data(), scratch.data());
  for (const auto& [name, way] : FilterWays()) {
    std::vector<uint8_t> fast(context.bytes + 1);
    way(context, fast.data(), scratch.data());
    ASSERT_EQ(fast, plain) << name;
  }
}

TEST(PngFilters, FastChoiceAsThePlainRule) {
  int rows = 0;
  for (const std::size_t pixelBytes : {1u, 2u, 3u, 4u}) {
    for (std::size_t bytes = 1; bytes <= 200; ++bytes) {
      for (uint32_t seed = 0; seed < 3; ++seed) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes of pixels of " + std::to_string(pixelBytes));
        const std::vector<uint8_t> above = MixedBytes(bytes, seed * 2);
        const std::vector<uint8_t> row = MixedBytes(bytes, seed * 2 + 1);
        const meps::RowContext context{row.data(), above.data(), bytes, pixelBytes};
        ExpectEveryWayAsThePlainRule(context);
        ++rows;
      }
    }
  }
  EXPECT_EQ(rows, 4 * 200 * 3);
}

// The filters' arithmetic at the ends of the byte range, where a wrong
// sign or carry shows.
TEST(PngFilters, ExtremeBytesAsThePlainRule) {
  for (const uint8_t low : {uint8_t{0}, uint8_t{1}, uint8_t{127}, uint8_t{128}}) {
    for (const uint8_t high : {uint8_t{128}, uint8_t{254}, uint8_t{255}}) {
      std::vector<uint8_t> row(67);
      std::vector<uint8_t> above(67);
      for (std::size_t i = 0; i < row.size(); ++i) {
        row[i] = (i * 7) % 3 == 0 ? low : high;
        above[i] = (i * 5) % 4 == 0 ? high : low;
      }
      SCOPED_TRACE(std::to_string(low) + " " + std::to_string(high));
      ExpectEveryWayAsThePlainRule({row.data(), above.data(), row.size(), 3});
    }
  }
}

// The bits past a packed row's last pixel are no pixels.
void ClearFillBits(Picture& picture) {
  const int32_t used = picture.width * meps::SampleBits(picture.kind) % 8;
  if (used == 0) return;
  for (int32_t y = 0; y < picture.height; ++y) {
    picture.Row(y)[picture.RowBytes() - 1] &= static_cast<uint8_t>(0xFF << (8 - used));
  }
}

Picture Sample(PixelKind kind, int32_t width, int32_t height) {
  Picture picture(width, height, kind);
  picture.xResolution = 11811024;
  picture.yResolution = 11811024;
  picture.pixels = MixedBytes(picture.pixels.size(), static_cast<uint32_t>(width * height));
  ClearFillBits(picture);
  return picture;
}

struct BandCase {
  unsigned threads;
  int32_t bandRows;  // 0: as the writer chooses
};

// One thread and no bands is the whole stream; bands of one row; more
// threads than rows.
constexpr BandCase kBandCases[] = {{1, 0}, {1, 1}, {3, 0}, {3, 1}, {4, 2}, {64, 0}, {64, 1}};
constexpr PixelKind kKinds[] = {PixelKind::Bilevel, PixelKind::Grey2, PixelKind::Grey4,
                                PixelKind::Grey,    PixelKind::Rgb,   PixelKind::Rgba};
constexpr meps::Size kSizes[] = {{1, 1}, {13, 1}, {17, 9}, {5, 40}, {3001, 7}};

TEST(PngWriter, EveryKindSizeAndBandingReadsBackAndPassesPngcheck) {
  const TempFolder dir;
  std::string files;
  int count = 0;
  for (const PixelKind kind : kKinds) {
    for (const meps::Size size : kSizes) {
      const Picture picture = Sample(kind, size.width, size.height);
      for (const BandCase bands : kBandCases) {
        const std::string name = std::string(meps::KindName(kind)) + "-" +
                                 std::to_string(size.width) + "x" + std::to_string(size.height) +
                                 "-t" + std::to_string(bands.threads) + "-b" +
                                 std::to_string(bands.bandRows) + ".png";
        SCOPED_TRACE(name);
        const std::filesystem::path path = dir / name;
        {
          const NewFile out(path);
          meps::WriteOptions options;
          options.threads = bands.threads;
          meps::WritePng(picture, out.Descriptor(), path, options, bands.bandRows);
        }
        PngRead read = ReadPng(path);
        ClearFillBits(read.picture);
        EXPECT_EQ(read.picture.kind, kind);
        EXPECT_EQ(read.picture.width, size.width);
        EXPECT_EQ(read.picture.height, size.height);
        EXPECT_EQ(read.picture.pixels, picture.pixels);
        EXPECT_EQ(read.xPerMetre, 11811u);
        files += " '" + path.string() + "'";
        ++count;
      }
    }
  }
  // pngcheck checks every chunk's CRC and the zlib stream's Adler-32.
  const std::string command = std::string(MEPS_PNGCHECK) + " -q" + files;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(count, 6 * 5 * 7);
}

constexpr meps::CompressionLevel kLevels[] = {
    meps::CompressionLevel::Fast, meps::CompressionLevel::Default, meps::CompressionLevel::Best};

void WriteAtLevel(const Picture& picture, const std::filesystem::path& path,
                  meps::CompressionLevel level, const BandCase& bands) {
  const NewFile out(path);
  meps::WriteOptions options;
  options.threads = bands.threads;
  options.level = level;
  meps::WritePng(picture, out.Descriptor(), path, options, bands.bandRows);
}

// Bands of a few rows: the coder a level keeps may differ from band to
// band.
TEST(PngWriter, EveryLevelGivesThePixels) {
  const TempFolder dir;
  const Picture picture = Sample(PixelKind::Rgb, 300, 200);
  for (const meps::CompressionLevel level : kLevels) {
    for (const BandCase bands : {BandCase{1, 0}, BandCase{4, 0}, BandCase{4, 7}}) {
      const std::filesystem::path path = dir / "level.png";
      WriteAtLevel(picture, path, level, bands);
      EXPECT_EQ(ReadPng(path).picture.pixels, picture.pixels);
      const std::string command = std::string(MEPS_PNGCHECK) + " -q '" + path.string() + "'";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }
  }
}

// A picture of several bands makes the same file on any number of threads.
TEST(PngWriter, TheFileIsTheSameOnAnyNumberOfThreads) {
  const TempFolder dir;
  const Picture picture = Sample(PixelKind::Rgb, 1024, 1024);
  const std::filesystem::path one = dir / "one.png";
  WriteAtLevel(picture, one, meps::CompressionLevel::Default, {1, 0});
  for (const unsigned threads : {2u, 15u}) {
    const std::filesystem::path many = dir / "many.png";
    WriteAtLevel(picture, many, meps::CompressionLevel::Default, {threads, 0});
    EXPECT_EQ(ReadFile(many), ReadFile(one)) << threads << " threads";
  }
}

// pHYs holds whole pixels per metre: a resolution that rounds to none is
// left out, as is one the picture does not have.
TEST(PngWriter, PhysicalChunkOnlyForAResolutionOfWholePixelsPerMetre) {
  const TempFolder dir;
  const struct {
    int32_t x;
    int32_t y;
    bool written;
  } cases[] = {{2834645, 2834645, true},
               {500, 500, true},
               {499, 2834645, false},
               {2834645, 1, false},
               {0, 2834645, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y));
    Picture picture = Sample(PixelKind::Grey, 3, 2);
    picture.xResolution = c.x;
    picture.yResolution = c.y;
    const std::filesystem::path path = dir / "resolution.png";
    {
      const NewFile out(path);
      meps::WritePng(picture, out.Descriptor(), path, {});
    }
    const PngRead read = ReadPng(path);
    EXPECT_EQ(read.physical, c.written);
    if (c.written) {
      EXPECT_EQ(read.xPerMetre, static_cast<png_uint_32>((c.x + 500) / 1000));
    }
  }
}

Picture GreyOf(const Picture& rgb) {
  Picture grey(rgb.width, rgb.height, PixelKind::Grey);
  for (std::size_t i = 0; i < grey.pixels.size(); ++i) {
    const uint8_t* pixel = rgb.pixels.data() + 3 * i;
    grey.pixels.data()[i] = static_cast<uint8_t>((pixel[0] + pixel[1] + pixel[2]) / 3);
  }
  return grey;
}

// A photograph, where ISA-L's level 1 alone would beat its level 3: best
// is no larger than the others, and default, which picks its coder from a
// sample of each band, within a thousandth of fast.
TEST(PngWriter, LevelsKeepTheirOrderOnAPhotograph) {
  const TempFolder dir;
  const Picture rgb = ReadJpeg(MEPS_PHOTO).picture;
  const Picture grey = GreyOf(rgb);
  for (const Picture* picture : {&rgb, &grey}) {
    SCOPED_TRACE(meps::KindName(picture->kind));
    std::vector<std::uintmax_t> sizes;
    for (const meps::CompressionLevel level : kLevels) {
      const std::filesystem::path path = dir / "photograph.png";
      WriteAtLevel(*picture, path, level, {4, 0});
      sizes.push_back(std::filesystem::file_size(path));
    }
    EXPECT_LE(sizes[1], sizes[0] + sizes[0] / 1000) << "default against fast";
    EXPECT_LE(sizes[2], sizes[1]) << "best against default";
    EXPECT_LE(sizes[2], sizes[0]) << "best against fast";
  }
}

}  // namespace
