// Every pixel the tool writes against what Ghostscript draws of the same
// file. The writer draws the image at 72 dpi, one point in from the
// bounding box, so at -r72 each image pixel is one device pixel and the
// device's outermost pixels are the margin.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "host/vmxflt.h"
#include "testing/netpbm.h"
#include "testing/picture_files.h"
#include "tool/tests/tool_run.h"

namespace {

using epswriter::LineEnd;
using epswriter::Route;

// Samples of a picture, top row first: bilevel 0 black and 1 white; grey,
// RGB or CMYK 0 to 255.
struct Pixels {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  std::vector<int> samples;

  int& At(int32_t x, int32_t y, int32_t c) {
    return samples[static_cast<std::size_t>((y * width + x) * channels + c)];
  }
  int At(int32_t x, int32_t y, int32_t c) const {
    return samples[static_cast<std::size_t>((y * width + x) * channels + c)];
  }
  bool operator==(const Pixels&) const = default;
};

Pixels Blank(int32_t width, int32_t height, int32_t channels) {
  return {width, height, channels,
          std::vector<int>(static_cast<std::size_t>(width * height * channels))};
}

// The part of from at (left, top), or the whole moved by one pixel in to
// drop Ghostscript's margin.
Pixels Cut(const Pixels& from, int32_t left, int32_t top, int32_t width, int32_t height) {
  Pixels out = Blank(width, height, from.channels);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t c = 0; c < from.channels; ++c) out.At(x, y, c) = from.At(left + x, top + y, c);
    }
  }
  return out;
}

// The resampled import keeps source pixel ceil((k + 1) * source / target)
// - 1 of each row and column, counting rows from the bottom.
Pixels Resampled(const Pixels& from, int32_t width, int32_t height) {
  Pixels out = Blank(width, height, from.channels);
  for (int32_t j = 0; j < height; ++j) {
    const int32_t sourceRow = ((j + 1) * from.height + height - 1) / height - 1;
    for (int32_t k = 0; k < width; ++k) {
      const int32_t sourceColumn = ((k + 1) * from.width + width - 1) / width - 1;
      for (int32_t c = 0; c < from.channels; ++c) {
        out.At(k, height - 1 - j, c) = from.At(sourceColumn, from.height - 1 - sourceRow, c);
      }
    }
  }
  return out;
}

// Channels of the Netpbm file to take: P4 gives 1 for black.
Pixels FromNetpbm(const Netpbm& image, int32_t channels) {
  Pixels out = Blank(image.width, image.height, channels);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      for (int32_t c = 0; c < channels; ++c) {
        out.At(x, y, c) = image.magic == "P4" ? 1 - image.Sample(x, y) : image.Sample(x, y, c);
      }
    }
  }
  return out;
}

// A PNG or TIFF picture's samples; levels of 2 and 4 bits scaled to
// 0..255 as PostScript draws them.
Pixels FromPicture(const meps::Picture& picture) {
  const int32_t bits = meps::SampleBits(picture.kind);
  const auto channels = static_cast<int32_t>(meps::Channels(picture.kind));
  const int max = (1 << bits) - 1;
  Pixels out = Blank(picture.width, picture.height, channels);
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.Row(y);
    for (int32_t x = 0; x < picture.width; ++x) {
      for (int32_t c = 0; c < channels; ++c) {
        if (bits == 8) {
          out.At(x, y, c) = row[x * channels + c];
          continue;
        }
        const int32_t bit = x * bits;
        const int level = (row[bit / 8] >> (8 - bits - bit % 8)) & max;
        out.At(x, y, c) = bits == 1 ? level : level * 255 / max;
      }
    }
  }
  return out;
}

enum class Depth { Bilevel, Grey2, Grey4, Grey, Rgb, Cmyk };

int32_t Channels(Depth depth) {
  return depth == Depth::Cmyk ? 4 : depth == Depth::Rgb ? 3 : 1;
}

int32_t SampleBits(Depth depth) {
  return depth == Depth::Bilevel ? 1 : depth == Depth::Grey2 ? 2 : depth == Depth::Grey4 ? 4 : 8;
}

// Grey goes through ppmraw: Ghostscript 10.0's pgmraw gives some levels one
// too low.
Pixels Ghostscript(const TempFolder& dir, const std::filesystem::path& eps, Depth depth) {
  const char* device = depth == Depth::Bilevel ? "pbmraw"
                       : depth == Depth::Cmyk  ? "tiff32nc"
                                               : "ppmraw";
  const std::filesystem::path out = dir / "drawn";
  const ProcessResult run =
      RunProgram(MEPS_GHOSTSCRIPT,
                 {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72",
                  std::string("-sDEVICE=") + device, "-sOutputFile=" + out.string(), eps.string()});
  if (run.status != 0) throw std::runtime_error("Ghostscript failed: " + run.err);
  const Pixels drawn = depth == Depth::Cmyk ? FromPicture(ReadTiff(out).picture)
                                            : FromNetpbm(ReadNetpbm(out), Channels(depth));
  return Cut(drawn, 1, 1, drawn.width - 2, drawn.height - 2);
}

std::string Extension(Depth depth) {
  switch (depth) {
    case Depth::Bilevel:
      return ".pbm";
    case Depth::Grey2:
    case Depth::Grey4:
    case Depth::Grey:
      return ".pgm";
    case Depth::Rgb:
      return ".ppm";
    case Depth::Cmyk:
      break;
  }
  return ".pam";
}

struct Converted {
  Pixels pixels;
  int32_t sampleBits = 8;  // as stored
};

// The tool's output in Ghostscript's terms, read with libpng, libtiff or the
// Netpbm reader by its extension.
Converted ReadConverted(const std::filesystem::path& path, Depth depth) {
  if (path.extension() == ".png" || path.extension() == ".tif") {
    const meps::Picture picture =
        path.extension() == ".png" ? ReadPng(path).picture : ReadTiff(path).picture;
    return {FromPicture(picture), meps::SampleBits(picture.kind)};
  }
  const Netpbm image = ReadNetpbm(path);
  return {FromNetpbm(image, Channels(depth)), image.magic == "P4" ? 1 : 8};
}

// Where and how often two pictures differ.
std::string Difference(const Pixels& a, const Pixels& b) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels) {
    return std::to_string(a.width) + " x " + std::to_string(a.height) + " against " +
           std::to_string(b.width) + " x " + std::to_string(b.height);
  }
  int differing = 0;
  std::string first;
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      for (int32_t c = 0; c < a.channels; ++c) {
        if (a.At(x, y, c) == b.At(x, y, c)) continue;
        if (differing++ == 0) {
          first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                  std::to_string(c) + ": " + std::to_string(a.At(x, y, c)) + " against " +
                  std::to_string(b.At(x, y, c));
        }
      }
    }
  }
  return std::to_string(differing) + " samples differ, first at " + first;
}

struct Case {
  const char* name;
  int32_t width;
  int32_t height;
  Depth depth;
  bool fourPlane;
  Route route;
  LineEnd lineEnd;
  int32_t digitsPerLine;  // 0: one data line a row
  bool tiffPreview = false;
  bool duotone = false;
  std::optional<std::array<int32_t, 4>> crop = std::nullopt;
  std::optional<std::array<int32_t, 2>> resample = std::nullopt;
  const char* extension = nullptr;  // by default the depth's Netpbm format
};

// 2-bit and 4-bit grey whole and cropped into each format that holds it:
// natively in PNG and TIFF, as 8 bits in PGM. The crops' left edges lie
// inside a byte, which the filter cannot start a row at; 11 and 13 columns
// leave the rows' last bytes part full.
Case SubByte(const char* name, Depth depth, const char* extension, bool cropped) {
  Case c{name, cropped ? 20 : 11, cropped ? 15 : 7, depth, false, Route::Bmp, LineEnd::CrLf, 64};
  if (depth == Depth::Grey4) c.route = Route::ImageData;
  if (cropped) c.crop = std::array<int32_t, 4>{depth == Depth::Grey4 ? 3 : 5, 2, 17, 9};
  c.extension = extension;
  return c;
}

const Case kCases[] = {
    {"Bilevel_Bmp_CrLf_64", 13, 9, Depth::Bilevel, false, Route::Bmp, LineEnd::CrLf, 64},
    {"Bilevel_ImageData_Cr_RowLines", 21, 7, Depth::Bilevel, false, Route::ImageData, LineEnd::Cr,
     0},
    {"Grey_Bmp_Lf_30", 11, 7, Depth::Grey, false, Route::Bmp, LineEnd::Lf, 30},
    {"Grey_ImageData_Cr_7", 10, 6, Depth::Grey, false, Route::ImageData, LineEnd::Cr, 7},
    {"Rgb_Bmp_CrLf_RowLines", 9, 6, Depth::Rgb, false, Route::Bmp, LineEnd::CrLf, 0},
    {"Rgb_ImageData_CrLf_64", 12, 5, Depth::Rgb, false, Route::ImageData, LineEnd::CrLf, 64},
    {"Cmyk_Bmp_CrLf_64", 5, 5, Depth::Cmyk, false, Route::Bmp, LineEnd::CrLf, 64},
    {"Cmyk_ImageData_Cr_30", 7, 4, Depth::Cmyk, false, Route::ImageData, LineEnd::Cr, 30},
    {"CmykFourPlane_Bmp_CrLf_64", 6, 5, Depth::Cmyk, true, Route::Bmp, LineEnd::CrLf, 64},
    {"CmykFourPlane_Bmp_CrLf_RowLines", 9, 3, Depth::Cmyk, true, Route::Bmp, LineEnd::CrLf, 0},
    {"Grey_DosEpsTiffPreview", 10, 8, Depth::Grey, false, Route::Bmp, LineEnd::CrLf, 64, true},
    {"Grey_Duotone", 10, 8, Depth::Grey, false, Route::Bmp, LineEnd::CrLf, 64, false, true},
    // The filter shifts 1-bit rows to a crop's left edge itself.
    {"Bilevel_Crop", 20, 15, Depth::Bilevel, false, Route::Bmp, LineEnd::CrLf, 64, false, false,
     std::array<int32_t, 4>{3, 2, 17, 9}},
    {"Rgb_Crop", 20, 15, Depth::Rgb, false, Route::Bmp, LineEnd::CrLf, 64, false, false,
     std::array<int32_t, 4>{3, 2, 12, 9}},
    {"Grey_Resample", 20, 15, Depth::Grey, false, Route::ImageData, LineEnd::CrLf, 64, false, false,
     std::nullopt, std::array<int32_t, 2>{7, 4}},
    SubByte("Grey2_Png", Depth::Grey2, ".png", false),
    SubByte("Grey2_Tiff", Depth::Grey2, ".tif", false),
    SubByte("Grey2_Pgm", Depth::Grey2, ".pgm", false),
    SubByte("Grey2_Crop_Png", Depth::Grey2, ".png", true),
    SubByte("Grey2_Crop_Tiff", Depth::Grey2, ".tif", true),
    SubByte("Grey2_Crop_Pgm", Depth::Grey2, ".pgm", true),
    SubByte("Grey4_ImageData_Png", Depth::Grey4, ".png", false),
    SubByte("Grey4_ImageData_Tiff", Depth::Grey4, ".tif", false),
    SubByte("Grey4_ImageData_Pgm", Depth::Grey4, ".pgm", false),
    SubByte("Grey4_ImageData_Crop_Png", Depth::Grey4, ".png", true),
    SubByte("Grey4_ImageData_Crop_Tiff", Depth::Grey4, ".tif", true),
    SubByte("Grey4_ImageData_Crop_Pgm", Depth::Grey4, ".pgm", true),
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class GhostscriptCrossCheck : public testing::TestWithParam<Case> {};

epswriter::Image ImageOf(const Case& c) {
  return epswriter::Gradient(c.width, c.height, SampleBits(c.depth), Channels(c.depth),
                             c.fourPlane);
}

}  // namespace

TEST_P(GhostscriptCrossCheck, EveryPixelAsGhostscriptDrawsIt) {
  const Case& c = GetParam();
  const TempFolder dir;
  epswriter::Options options;
  options.route = c.route;
  options.lineEnd = c.lineEnd;
  options.hexDigitsPerLine = c.digitsPerLine;
  options.tiffPreview = c.tiffPreview;
  if (c.duotone) options.duotone = std::vector<uint8_t>{0x00, 0x02, 0x0A, 0x1B, 0xFF};
  const std::filesystem::path eps = dir / "in.eps";
  WriteFile(eps, epswriter::WriteEps(ImageOf(c), options));

  Pixels expected = Ghostscript(dir, eps, c.depth);
  std::vector<std::string> args = {"convert"};
  if (c.crop) {
    const auto [left, top, right, bottom] = *c.crop;
    args.insert(args.end(), {"--crop", std::to_string(left) + "," + std::to_string(top) + "," +
                                           std::to_string(right) + "," + std::to_string(bottom)});
    expected = Cut(expected, left, top, right - left + 1, bottom - top + 1);
  }
  if (c.resample) {
    const auto [width, height] = *c.resample;
    args.insert(args.end(), {"--resample", std::to_string(width) + "x" + std::to_string(height)});
    expected = Resampled(expected, width, height);
  }
  const std::filesystem::path out =
      dir / ("out" + (c.extension != nullptr ? c.extension : Extension(c.depth)));
  args.insert(args.end(), {eps.string(), out.string()});
  const ProcessResult run = RunTool(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const Converted converted = ReadConverted(out, c.depth);
  EXPECT_TRUE(converted.pixels == expected) << Difference(converted.pixels, expected);
  // PNG and TIFF hold every depth as it is; Netpbm grey is a byte a pixel.
  EXPECT_EQ(converted.sampleBits, out.extension() == ".pgm" ? 8 : SampleBits(c.depth));
}

INSTANTIATE_TEST_SUITE_P(Cases, GhostscriptCrossCheck, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

namespace {

// The preview as the host library's own filter imports it, as RGB; none
// when it cannot read it.
std::optional<Pixels> HostImport(const TempFolder& dir, const std::string& eps, bool wmf) {
  const auto le32 = [&eps](std::size_t at) {
    uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(eps[at + i]);
    return value;
  };
  const std::filesystem::path preview = dir / (wmf ? "preview.wmf" : "preview.tif");
  WriteFile(preview, eps.substr(le32(wmf ? 12 : 20), le32(wmf ? 16 : 24)));
  FLTCLIPDATA* record = FMCreateFltClipData();
  FLTCLIPDATA_SetFileName(record, preview.u16string().c_str());
  record->filterId = wmf ? vmxFilterWmf : vmxFilterTiff;
  std::optional<Pixels> pixels;
  if (FMReadHeaderCB(record) != 0 && FMImportClipCB(record) != 0) {
    const auto* bitmap = reinterpret_cast<const VMXBITMAP*>(record->importResult);
    pixels = Blank(bitmap->width, bitmap->height, 3);
    for (int32_t y = 0; y < bitmap->height; ++y) {
      const uint8_t* row = bitmap->pixels + static_cast<std::ptrdiff_t>(y) * bitmap->rowBytes;
      for (int32_t x = 0; x < bitmap->width; ++x) {
        for (int32_t c = 0; c < 3; ++c) {
          pixels->At(x, y, c) = row[x * bitmap->channels + (bitmap->channels == 1 ? 0 : c)];
        }
      }
    }
    FMReleaseImportResult(record->importResult);
  }
  FMEndImportCB(record);
  record->vtable->deletingDestructor(record, 1);
  return pixels;
}

// The thumbnail is what the host library makes of the preview; the TIFF
// preview of a small grey image is the image itself.
void CheckThumbnail(bool wmf) {
  const TempFolder dir;
  epswriter::Options options;
  (wmf ? options.wmfPreview : options.tiffPreview) = true;
  const std::string eps = epswriter::WriteEps(epswriter::Gradient(12, 7, 8, 1), options);
  const std::optional<Pixels> preview = HostImport(dir, eps, wmf);
  if (!preview) {
    GTEST_SKIP() << "the host library does not read " << (wmf ? "WMF" : "TIFF") << " previews yet";
  }
  WriteFile(dir / "in.eps", eps);
  // Through PPM, as the host's WMF filter gives RGB.
  const ProcessResult run = RunTool(
      {"convert", "--thumbnail", (dir / "in.eps").string(), (dir / "thumbnail.ppm").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Pixels converted = FromNetpbm(ReadNetpbm(dir / "thumbnail.ppm"), 3);
  EXPECT_TRUE(converted == *preview) << Difference(converted, *preview);
  if (!wmf) {
    const Pixels drawn = Ghostscript(dir, dir / "in.eps", Depth::Rgb);
    EXPECT_TRUE(converted == drawn) << Difference(converted, drawn);
  }
}

}  // namespace

TEST(ThumbnailCrossCheck, FromTiffPreview) {
  CheckThumbnail(false);
}

TEST(ThumbnailCrossCheck, FromWmfPreview) {
  CheckThumbnail(true);
}
