// meps thumbnail as file managers run it: which of the file's pictures it
// takes (the DOS EPS preview, the interchange preview, the pixel data), the
// size it makes of each, and its errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "picture/resize.h"
#include "testing/picture_files.h"
#include "tool/tests/tool_run.h"

namespace {

// Four by two, the top row black: a picture no other source gives.
const std::string kInterchange = "%%BeginPreview: 4 2 1 2\r\n% F0\r\n% 00\r\n%%EndPreview\r\n";

uint32_t Le32(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

void Add32(std::string& bytes, std::size_t at, uint32_t added) {
  const uint32_t value = Le32(bytes, at) + added;
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

bool IsDosEps(const std::string& eps) {
  return eps.starts_with("\xC5\xD0\xD3\xC6");
}

// The interchange preview after the header comments, where DSC puts it; in
// a DOS EPS file the PostScript section grows and the previews move.
std::string WithInterchangePreview(std::string eps) {
  const std::string after = "%%EndComments\r\n";
  eps.insert(eps.find(after) + after.size(), kInterchange);
  if (IsDosEps(eps)) {
    const auto grown = static_cast<uint32_t>(kInterchange.size());
    Add32(eps, 8, grown);
    if (Le32(eps, 12) != 0) Add32(eps, 12, grown);
    if (Le32(eps, 20) != 0) Add32(eps, 20, grown);
  }
  return eps;
}

// The TIFF preview's bytes overwritten: the host library cannot read it.
std::string WithBrokenTiffPreview(std::string eps) {
  std::fill_n(eps.begin() + Le32(eps, 20), Le32(eps, 24), 'x');
  return eps;
}

std::string Eps(int32_t width, int32_t height, int32_t bits, int32_t channels,
                bool tiffPreview = false) {
  epswriter::Options options;
  options.tiffPreview = tiffPreview;
  return epswriter::WriteEps(epswriter::Gradient(width, height, bits, channels), options);
}

// in.eps converted to PNG, or with tiff to TIFF, which keeps CMYK.
meps::Picture ConvertedBy(const TempFolder& dir, const std::vector<std::string>& options,
                          bool tiff = false) {
  const std::filesystem::path out = dir / (tiff ? "expected.tif" : "expected.png");
  std::vector<std::string> args = {"convert"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {(dir / "in.eps").string(), out.string()});
  const ProcessResult run = RunTool(args);
  if (run.status != 0) throw std::runtime_error("meps convert failed: " + run.err);
  return tiff ? ReadTiff(out).picture : ReadPng(out).picture;
}

meps::Picture InterchangePicture(const TempFolder&) {
  meps::Picture picture(4, 2, meps::PixelKind::Grey);
  std::fill_n(picture.Row(1), 4, uint8_t{255});
  return picture;
}

struct RouteCase {
  const char* name;
  std::string eps;
  int size;
  // What the thumbnail must be, made from the same file another way.
  std::function<meps::Picture(const TempFolder&)> expected;
};

// Decimated by the filter to twice the target, then area-averaged.
std::function<meps::Picture(const TempFolder&)> ResampledThenAveraged(meps::Size twice,
                                                                      meps::Size target) {
  return [=](const TempFolder& dir) {
    const meps::Picture decimated = ConvertedBy(
        dir, {"--resample", std::to_string(twice.width) + "x" + std::to_string(twice.height)});
    return meps::Resized(decimated, target.width, target.height);
  };
}

std::function<meps::Picture(const TempFolder&)> Converted(std::vector<std::string> options) {
  return [=](const TempFolder& dir) { return ConvertedBy(dir, options); };
}

TEST(ThumbnailCommand, TakesTheCheapestPictureTheFileHolds) {
  const RouteCase cases[] = {
      {"no preview: the pixel data", Eps(64, 48, 8, 3), 16,
       ResampledThenAveraged({32, 24}, {16, 12})},
      {"no preview, a tall picture", Eps(20, 64, 8, 1), 16,
       ResampledThenAveraged({10, 32}, {5, 16})},
      // Averaged as CMYK, then RGB by the plain formula.
      {"no preview, CMYK", Eps(64, 48, 8, 4), 32,
       [](const TempFolder& dir) {
         const meps::Picture cmyk = ConvertedBy(dir, {}, true);
         return meps::Convert(meps::Resized(cmyk, 32, 24), meps::PixelKind::Rgb);
       }},
      {"no preview, 4-bit grey, which the filter cannot resample", Eps(16, 20, 4, 1), 10,
       Converted({"--resize", "8x10"})},
      {"no preview, smaller than the size", Eps(16, 20, 8, 1), 256, Converted({})},
      // The filter's resampler would sample fill bits: read whole.
      {"no preview, 1 bit", Eps(61, 48, 1, 1), 16, Converted({"--resize", "16x13"})},
      {"the interchange preview before the pixel data", WithInterchangePreview(Eps(64, 48, 1, 1)),
       256, &InterchangePicture},
      {"the DOS EPS preview before the interchange preview",
       WithInterchangePreview(Eps(64, 48, 8, 3, true)), 256, Converted({"--thumbnail"})},
      {"a DOS EPS preview that does not decode",
       WithBrokenTiffPreview(WithInterchangePreview(Eps(64, 48, 1, 1, true))), 256,
       &InterchangePicture},
      // The interchange preview has 1 bit a pixel.
      {"a preview of fewer colours than the RGB pixel data",
       WithInterchangePreview(Eps(64, 48, 8, 3)), 16, ResampledThenAveraged({32, 24}, {16, 12})},
      {"a preview of fewer bits than the 4-bit grey pixel data",
       WithInterchangePreview(Eps(16, 20, 4, 1)), 10, Converted({"--resize", "8x10"})},
      {"a poorer preview, where the pixel data is cut short",
       WithInterchangePreview(Eps(64, 48, 8, 3)).substr(0, 4000), 256, &InterchangePicture},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder dir;
    WriteFile(dir / "in.eps", c.eps);
    const std::filesystem::path out = dir / "thumbnail";  // PNG whatever its name
    const ProcessResult run = RunTool(
        {"thumbnail", "--size", std::to_string(c.size), (dir / "in.eps").string(), out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const meps::Picture got = ReadPng(out).picture;
    const meps::Picture expected = c.expected(dir);
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    ASSERT_EQ(got.kind, expected.kind);
    EXPECT_TRUE(std::equal(got.pixels.data(),
                           got.pixels.data() + got.RowBytes() * std::size_t(got.height),
                           expected.pixels.data()));
  }
}

TEST(ThumbnailCommand, ErrorsInWords) {
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> args;  // before the input and output
    int status;
    const char* message;
  } cases[] = {
      {"not EPS", "hello\n", {}, 1, "not an EPS file"},
      {"an older version with no preview",
       "%!PS-Adobe-3.0 EPSF-3.0\r\n%%Creator: Tavro MOSAIC-WERK 6.0\r\n",
       {},
       1,
       "version 6 is older than 7"},
      {"the pixel data cut short",
       Eps(64, 48, 8, 3).substr(0, 2000),
       {},
       1,
       "the header claims 48 rows"},
      {"size 0", Eps(16, 20, 8, 1), {"--size", "0"}, 2, "--size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder dir;
    WriteFile(dir / "in.eps", c.input);
    std::vector<std::string> args = {"thumbnail"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {(dir / "in.eps").string(), (dir / "out.png").string()});
    const ProcessResult run = RunTool(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(dir.Names(), std::set<std::string>{"in.eps"});
  }
}

}  // namespace
