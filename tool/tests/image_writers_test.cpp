// Every picture kind in every format, read back with libpng, libtiff and a
// Netpbm reader; and the output written under a temporary name.
#include "tool/image_writers.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <optional>
#include <string>

#include "tool/errors.h"
#include "tool/output_file.h"
#include "tool/tests/netpbm.h"
#include "tool/tests/temp_dir.h"

namespace {

using meps::Format;
using meps::Picture;
using meps::PixelKind;

// Writes small generated pictures through OutputFile and WritePicture, decodes the files again and
// compares kind, size and pixel bytes. Sample makes the picture, kStoredCases says which kind each
// format should end up holding, and ReadPng, ReadTiff and FromNetpbm turn the file back into a
// Picture packed the same way, so the pixel vectors can be compared whole. Further tests cover the
// choice of format by extension, the CMYK arithmetic, and what OutputFile leaves on disk with and
// without a commit.
constexpr int32_t kXResolution = 11811024;  // 300 dpi
// Both values are thousandths of a pixel per metre: 72 / 0.0254 is 2834.646.
constexpr int32_t kYResolution = 2834646;   // 72 dpi

// 10 pixels wide, so that a bilevel row has fill bits; every sample differs.
Picture Sample(PixelKind kind) {
  Picture picture(10, 3, kind);
  picture.xResolution = kXResolution;
  picture.yResolution = kYResolution;
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    // As 37 is odd, the values repeat only after 256 bytes; the largest picture here, 10 x 3 with
    // four channels, needs 120.
    picture.pixels[i] = static_cast<uint8_t>(i * 37 + 11);
  }
  if (kind == PixelKind::Bilevel) {
    // The second byte of a row holds pixels 8 and 9 in its top two bits. The other six are cleared
    // because whole bytes are compared later.
    for (int32_t y = 0; y < picture.height; ++y) picture.Row(y)[1] &= 0xC0;
  }
  return picture;
}

struct PngRead {
  Picture picture;
  png_uint_32 xPerMetre = 0;
  png_uint_32 yPerMetre = 0;
};

PngRead ReadPng(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  // No transform is asked for, so 1-bit rows stay packed eight pixels to a byte, as Picture holds
  // them.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  const png_byte colour = png_get_color_type(png, info);
  const PixelKind kind = colour == PNG_COLOR_TYPE_RGB         ? PixelKind::Rgb
                         : colour == PNG_COLOR_TYPE_RGB_ALPHA ? PixelKind::Rgba
                         : png_get_bit_depth(png, info) == 1  ? PixelKind::Bilevel
                                                              : PixelKind::Grey;
  PngRead read{Picture(static_cast<int32_t>(png_get_image_width(png, info)),
                       static_cast<int32_t>(png_get_image_height(png, info)), kind)};
  png_bytepp rows = png_get_rows(png, info);
  for (int32_t y = 0; y < read.picture.height; ++y) {
    // The rows belong to libpng and go with png_destroy_read_struct, so they are copied out first.
    std::copy_n(rows[y], read.picture.RowBytes(), read.picture.Row(y));
  }
  int unit = 0;
  png_get_pHYs(png, info, &read.xPerMetre, &read.yPerMetre, &unit);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return read;
}

struct TiffRead {
  Picture picture;
  float xDpi = 0;
  float yDpi = 0;
};

TiffRead ReadTiff(const std::filesystem::path& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 0;
  uint16_t samples = 0;
  uint16_t photometric = 0;
  // TIFFGetField is variadic and writes through the pointer unchecked, so each variable must have
  // the exact type libtiff uses for its tag.
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  // The bit depth gives a first guess, which the photometric tag then overrides for RGB and CMYK;
  // four samples under RGB mean alpha.
  PixelKind kind = bits == 1 ? PixelKind::Bilevel : PixelKind::Grey;
  if (photometric == PHOTOMETRIC_RGB) kind = samples == 4 ? PixelKind::Rgba : PixelKind::Rgb;
  if (photometric == PHOTOMETRIC_SEPARATED) kind = PixelKind::Cmyk;
  TiffRead read{Picture(static_cast<int32_t>(width), static_cast<int32_t>(height), kind)};
  for (int32_t y = 0; y < read.picture.height; ++y) {
    TIFFReadScanline(tiff, read.picture.Row(y), static_cast<uint32_t>(y), 0);
  }
  TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &read.xDpi);
  TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &read.yDpi);
  TIFFClose(tiff);
  return read;
}

// PBM's 1 is black; PAM's BLACKANDWHITE has a byte a pixel, 1 white.
Picture FromNetpbm(const Netpbm& image) {
  // Grey is what remains when no test below matches, as for P5. PAM files are told apart by their
  // tuple type.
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
      // Only white pixels are written, so black relies on the new Picture starting out zeroed. The
      // leftmost pixel is the highest bit: x = 9 sets 0x40 in byte 1.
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

// In the table C is RGB, while CMYK is K.
constexpr auto B = PixelKind::Bilevel;
constexpr auto G = PixelKind::Grey;
constexpr auto C = PixelKind::Rgb;
constexpr auto A = PixelKind::Rgba;
constexpr auto K = PixelKind::Cmyk;
const std::optional<PixelKind> kRefused;

// Kinds may widen, as bilevel to grey in PGM or grey to RGB in PPM, and CMYK becomes RGB in PNG
// and PPM. A format that would have to drop grey levels, colour or alpha refuses the picture
// instead.
const StoredCase kStoredCases[] = {
    {Format::Png, B, B},        {Format::Png, G, G},        {Format::Png, C, C},
    {Format::Png, A, A},        {Format::Png, K, C},        {Format::Tiff, B, B},
    {Format::Tiff, G, G},       {Format::Tiff, C, C},       {Format::Tiff, A, A},
    {Format::Tiff, K, K},       {Format::Pbm, B, B},        {Format::Pbm, G, kRefused},
    {Format::Pbm, C, kRefused}, {Format::Pgm, B, G},        {Format::Pgm, G, G},
    {Format::Pgm, C, kRefused}, {Format::Pgm, K, kRefused}, {Format::Ppm, B, C},
    {Format::Ppm, G, C},        {Format::Ppm, C, C},        {Format::Ppm, A, kRefused},
    {Format::Ppm, K, C},        {Format::Pam, B, B},        {Format::Pam, G, G},
    {Format::Pam, C, C},        {Format::Pam, A, A},        {Format::Pam, K, K},
};

void WritePictureFile(const Picture& picture, Format format, const std::filesystem::path& path) {
  meps::OutputFile out(path);
  // Commit comes last, so a picture that WritePicture refuses by throwing is never committed to
  // path.
  meps::WritePicture(picture, format, out.Descriptor(), path);
  out.Commit();
}

}  // namespace

TEST(ImageWriters, EveryKindInEveryFormat) {
  const TempDir dir;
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
    // Expected pixels come from the tool's own Convert, so this test shows that the writers agree
    // with it, not that its arithmetic is right; the CMYK test below checks that by hand.
    const Picture expected = meps::Convert(picture, *c.stored);
    Picture read;
    if (c.format == Format::Png) {
      const PngRead png = ReadPng(path);
      EXPECT_EQ(png.xPerMetre, 11811u);
      // PNG stores whole pixels per metre, and 2834.646 has to be rounded, not cut to 2834.
      EXPECT_EQ(png.yPerMetre, 2835u);
      read = png.picture;
    } else if (c.format == Format::Tiff) {
      const TiffRead tiff = ReadTiff(path);
      EXPECT_NEAR(tiff.xDpi, 300.0, 0.001);
      // This is the check that catches a resolution taken from rounded pixels per metre: 2835
      // would give 72.009.
      EXPECT_NEAR(tiff.yDpi, 72.0, 0.001);
      read = tiff.picture;
    } else {
      read = FromNetpbm(ReadNetpbm(path));
    }
    // The bits past a bilevel row's last pixel are no pixels.
    if (read.kind == PixelKind::Bilevel) {
      for (int32_t y = 0; y < read.height; ++y) read.Row(y)[1] &= 0xC0;
    }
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
  EXPECT_EQ(meps::FormatOfPath("b.jpg"), std::nullopt);
  // A bare "png" has no dot and so no extension, though it spells a format's name.
  EXPECT_EQ(meps::FormatOfPath("png"), std::nullopt);
  EXPECT_EQ(meps::FormatOfPath("b."), std::nullopt);
}

// Each of red, green, blue is 255 less its ink and black, at least 0.
TEST(ImageWriters, CmykAsRgbWithoutColourManagement) {
  Picture cmyk(1, 1, PixelKind::Cmyk);
  cmyk.pixels = {10, 200, 0, 100};
  // Red is 255 - 10 - 100 = 145, green would be 255 - 200 - 100 = -45 and is held at 0, and blue
  // is 255 - 0 - 100 = 155.
  EXPECT_EQ(meps::Convert(cmyk, PixelKind::Rgb).pixels, std::vector<uint8_t>({145, 0, 155}));
}

TEST(OutputFile, ReplacesTheTargetOnlyWhenCommitted) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.bin";
  WriteFile(target, "old");
  {
    const meps::OutputFile abandoned(target);
    WriteFile(abandoned.TempPath(), "half");
    // The temporary file shares the target's folder, and so its file system, which a rename cannot
    // leave.
    EXPECT_EQ(abandoned.TempPath().parent_path(), dir.Path());
  }
  // Leaving the scope without Commit must remove the temporary file as well as spare the target.
  EXPECT_EQ(dir.Names(), std::set<std::string>({"out.bin"}));
  EXPECT_EQ(ReadFile(target), "old");
  {
    meps::OutputFile done(target);
    WriteFile(done.TempPath(), "new");
    done.Commit();
  }
  EXPECT_EQ(dir.Names(), std::set<std::string>({"out.bin"}));
  EXPECT_EQ(ReadFile(target), "new");
  // A missing folder and a target that is itself a folder both fail in the constructor, before any
  // picture is written.
  EXPECT_THROW(meps::OutputFile(dir / "missing" / "out.bin"), meps::Failure);
  EXPECT_THROW(meps::OutputFile(dir.Path()), meps::Failure);
}

// Another process may replace the temporary name with a link to some other
// file; what is written still goes to the file the tool made.
TEST(OutputFile, WritesTheFileItMadeWhateverTheNameNowNames) {
  const TempDir dir;
  const std::filesystem::path victim = dir / "victim";
  WriteFile(victim, "keep");
  const meps::OutputFile out(dir / "out.pgm");
  std::filesystem::remove(out.TempPath());
  // The file made by out has lost its name but lives on while its descriptor is open. Opening
  // TempPath again would now follow the link and overwrite "keep".
  std::filesystem::create_symlink(victim, out.TempPath());
  Picture picture(1, 1, PixelKind::Grey);
  picture.pixels = {7};
  // The path is passed along too, but the bytes must go through the descriptor. Nothing is
  // committed, so the check concerns the writing alone.
  meps::WritePicture(picture, Format::Pgm, out.Descriptor(), dir / "out.pgm");
  EXPECT_EQ(ReadFile(victim), "keep");
}
