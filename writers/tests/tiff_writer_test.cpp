// The TIFF writer's strips, compressed on one thread or several, read back
// strip by strip with libtiff's own decoders, and the tags beside them.
#include "writers/tiff_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <csignal>

#include <memory>
#include <string>
#include <vector>

#include "support/errors.h"
#include "testing/new_file.h"
#include "testing/picture_files.h"
#include "testing/temp_folder.h"
#include "writers/image_writers.h"

namespace {

using meps::Picture;
using meps::PixelKind;
using meps::TiffCompression;

constexpr PixelKind kKinds[] = {PixelKind::Bilevel, PixelKind::Grey2, PixelKind::Grey4,
                                PixelKind::Grey,    PixelKind::Rgb,   PixelKind::Rgba,
                                PixelKind::Cmyk};
// Each compression and its tag.
struct Compression {
  TiffCompression compression;
  uint16_t tag;
};

constexpr Compression kCompressions[] = {{TiffCompression::None, COMPRESSION_NONE},
                                         {TiffCompression::Lzw, COMPRESSION_LZW},
                                         {TiffCompression::Deflate, COMPRESSION_ADOBE_DEFLATE},
                                         {TiffCompression::Zstd, COMPRESSION_ZSTD}};

struct Size {
  int32_t width;
  int32_t height;
};

// One pixel, one row, odd sizes with fill bits at the rows' ends, and one
// of several strips with a short last one.
constexpr Size kSizes[] = {{1, 1}, {13, 1}, {37, 29}, {1001, 211}};

// Smooth ramps with some texture, as a picture has, so that the predictor
// has something to predict; the bits past a row's last pixel clear.
Picture Sample(PixelKind kind, Size size) {
  Picture picture(size.width, size.height, kind);
  picture.xResolution = 11811024;  // 300 dpi
  picture.yResolution = 11811024;
  const std::size_t rowBytes = picture.RowBytes();
  for (int32_t y = 0; y < picture.height; ++y) {
    uint8_t* row = picture.Row(y);
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const std::size_t texture = (i * 7 + static_cast<std::size_t>(y) * 13) % 23;
      row[i] = static_cast<uint8_t>(i / 3 + static_cast<std::size_t>(y) * 2 + texture);
    }
    const int32_t used = picture.width * meps::SampleBits(kind) % 8;
    if (used != 0) row[rowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - used));
  }
  return picture;
}

void Write(const Picture& picture, const std::filesystem::path& path, TiffCompression compression,
           unsigned threads) {
  const NewFile out(path);
  meps::WriteOptions options;
  options.threads = threads;
  options.tiffCompression = compression;
  meps::WritePicture(picture, meps::Format::Tiff, out.Descriptor(), path, options);
}

uint16_t ExpectedPhotometric(PixelKind kind) {
  if (kind == PixelKind::Rgb || kind == PixelKind::Rgba) return PHOTOMETRIC_RGB;
  if (kind == PixelKind::Cmyk) return PHOTOMETRIC_SEPARATED;
  return PHOTOMETRIC_MINISBLACK;
}

void ExpectTags(const TiffRead& tiff, const Picture& picture, const Compression& compression) {
  EXPECT_EQ(tiff.picture.width, picture.width);
  EXPECT_EQ(tiff.picture.height, picture.height);
  EXPECT_EQ(tiff.picture.kind, picture.kind);
  EXPECT_EQ(tiff.compression, compression.tag);
  EXPECT_EQ(tiff.photometric, ExpectedPhotometric(picture.kind));
  // Uncompressed strips have no predictor tag to ask for.
  if (compression.tag != COMPRESSION_NONE) {
    EXPECT_EQ(tiff.predictor,
              meps::SampleBits(picture.kind) == 8 ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
  }
  EXPECT_EQ(tiff.resolutionUnit, RESUNIT_INCH);
  EXPECT_NEAR(tiff.xDpi, 300.0, 0.001);
  if (picture.kind == PixelKind::Cmyk) {
    EXPECT_EQ(tiff.inkSet, INKSET_CMYK);
  }
  if (picture.kind == PixelKind::Rgba) {
    EXPECT_EQ(tiff.extraSamples, std::vector<uint16_t>{EXTRASAMPLE_UNASSALPHA});
  } else {
    EXPECT_TRUE(tiff.extraSamples.empty());
  }
}

}  // namespace

TEST(TiffWriter, EveryKindAndCompressionReadsBackOnAnyNumberOfThreads) {
  const TempFolder dir;
  for (const PixelKind kind : kKinds) {
    for (const Compression& compression : kCompressions) {
      for (const Size size : kSizes) {
        const Picture picture = Sample(kind, size);
        std::string single;
        for (const unsigned threads : {1u, 5u}) {
          SCOPED_TRACE(std::string(meps::KindName(kind)) + ", compression " +
                       std::to_string(compression.tag) + ", " + std::to_string(size.width) + " x " +
                       std::to_string(size.height) + ", " + std::to_string(threads) + " threads");
          const std::filesystem::path path = dir / "picture.tif";
          Write(picture, path, compression.compression, threads);
          const TiffRead tiff = ReadTiff(path);
          ExpectTags(tiff, picture, compression);
          EXPECT_EQ(tiff.picture.pixels, picture.pixels);
          // The same strips whoever compressed them.
          if (threads == 1) {
            single = ReadFile(path);
          } else {
            EXPECT_TRUE(ReadFile(path) == single);
          }
        }
      }
    }
  }
}

// A picture of several strips, read a row at a time as most readers do.
TEST(TiffWriter, ScanlinesOfManyStrips) {
  const TempFolder dir;
  const Picture picture = Sample(PixelKind::Rgb, {1001, 211});
  for (const Compression& compression : kCompressions) {
    const std::filesystem::path path = dir / "picture.tif";
    Write(picture, path, compression.compression, 3);
    const TiffRead tiff = ReadTiff(path);
    EXPECT_GT(tiff.strips, 2u);
    for (int32_t y = 0; y < picture.height; ++y) {
      ASSERT_TRUE(
          std::equal(picture.Row(y), picture.Row(y) + picture.RowBytes(), tiff.picture.Row(y)))
          << "row " << y;
    }
  }
}

TEST(TiffWriter, CompressionsByName) {
  EXPECT_EQ(meps::TiffCompressionNamed("none"), TiffCompression::None);
  EXPECT_EQ(meps::TiffCompressionNamed("LZW"), TiffCompression::Lzw);
  EXPECT_EQ(meps::TiffCompressionNamed("deflate"), TiffCompression::Deflate);
  EXPECT_EQ(meps::TiffCompressionNamed("Zstd"), TiffCompression::Zstd);
  EXPECT_EQ(meps::TiffCompressionNamed("zip"), std::nullopt);
  EXPECT_EQ(meps::TiffCompressionNamed(""), std::nullopt);
  for (const Compression& compression : kCompressions) {
    EXPECT_NO_THROW(meps::RequireTiffCodec(compression.compression));
  }
}

// A disk that fills after the header, while the strips are written on
// several threads: the file size limit makes writes past it fail.
TEST(TiffWriter, AStripThatCannotBeWrittenFailsTheFile) {
  const TempFolder dir;
  const int file = open((dir / "full.tif").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 64 * 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  meps::WriteOptions options;
  options.threads = 4;
  options.tiffCompression = TiffCompression::None;
  std::string message;
  try {
    meps::WritePicture(Sample(PixelKind::Rgb, {1001, 211}), meps::Format::Tiff, file, "full.tif",
                       options);
  } catch (const meps::Failure& failure) {
    message = failure.what();
  }
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, ignored);
  close(file);
  EXPECT_EQ(message.rfind("cannot write full.tif: ", 0), 0u) << message;
}
