// The tool as a user runs it: what it says, its exit status, and what it
// leaves in the output folder.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/eps_writer/eps_writer.h"
#include "tool/tests/netpbm.h"
#include "tool/tests/tool_run.h"

namespace {

constexpr int32_t kWidth = 16;
constexpr int32_t kHeight = 20;

// 8-bit grey, one CR LF data line a row.
std::string GoodFile(const std::string& version = "7.0") {
  epswriter::Options options;
  options.hexDigitsPerLine = 0;
  options.version = version;
  return epswriter::WriteEps(epswriter::Gradient(kWidth, kHeight, 8, 1), options);
}

// Cut in the middle of data row rows (from 0).
std::string Truncated(int32_t rows) {
  const std::string text = GoodFile();
  const std::string keyword = "@cc load @BMP\r\n";
  const std::size_t data = text.find(keyword) + keyword.size();
  return text.substr(0, data + static_cast<std::size_t>(rows) * (2 * kWidth + 2) + kWidth);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

struct ErrorCase {
  const char* name;
  const char* input;              // written as in.eps; null: no input file
  std::vector<std::string> args;  // {dir} stands for the test's folder
  int status;
  const char* message;
};

const std::string kGood = GoodFile();
const std::string kVersion6 = GoodFile("6.0");
const std::string kTruncated = Truncated(5);
const std::string kBilevel = epswriter::WriteEps(epswriter::Gradient(kWidth, kHeight, 1, 1));
const char* const kOtherProgram =
    "%!PS-Adobe-3.0 EPSF-3.0\r\n%%Creator: Inkscape 1.2\r\n%%BoundingBox: 0 0 10 10\r\n%%EOF\r\n";

const ErrorCase kErrorCases[] = {
    {"a wrong path",
     nullptr,
     {"convert", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "{dir}/in.eps: No such file or directory"},
    {"a file that is not EPS",
     "hello, world\n",
     {"convert", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "not an EPS file: it begins with neither \"%!\" nor a DOS EPS header (code 7)"},
    {"an EPS of another program",
     kOtherProgram,
     {"info", "{dir}/in.eps"},
     1,
     "not a MOSAIC-WERK EPS file: creator not found (its creator is \"Inkscape 1.2\") (code 7)"},
    {"an older version",
     kVersion6.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "version 6 is older than 7 (code 6)"},
    {"a truncated file",
     kTruncated.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "the pixel data ends early after row 5 of 20"},
    {"an output folder that does not exist",
     kGood.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/nowhere/out.png"},
     1,
     "output directory {dir}/nowhere does not exist"},
    {"a crop outside the picture",
     kGood.c_str(),
     {"convert", "--crop", "50,50,60,60", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "the crop 50,50,60,60 does not cover two columns and two rows of the 16 x 20 picture"},
    {"a crop of one column",
     kGood.c_str(),
     {"convert", "--crop", "15,0,40,10", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "does not cover two columns"},
    {"--resample 0x0",
     kGood.c_str(),
     {"convert", "--resample", "0x0", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--resample 0x0: the size must be at least 2 x 2 pixels"},
    {"--resample beyond the picture",
     kGood.c_str(),
     {"convert", "--resample", "32x10", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--resample 32x10 is larger than the 16 x 20 picture"},
    {"--resize 0x5",
     kGood.c_str(),
     {"convert", "--resize", "0x5", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--resize 0x5: the size must be at least 1 x 1 pixels"},
    {"--resize without a size",
     kGood.c_str(),
     {"convert", "--resize", "half", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--resize half: expected WxH, such as 640x480"},
    {"--resize past the pixel cap",
     kGood.c_str(),
     {"convert", "--resize", "30000x30000", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "900000000 pixels, more than the 268435456 allowed"},
    {"--scale 0",
     kGood.c_str(),
     {"convert", "--scale", "0", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--scale 0: the factor must be above 0 and at most 65535"},
    {"--scale past a side's cap, after the crop",
     kGood.c_str(),
     {"convert", "--crop", "0,0,9,9", "--scale", "7000", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--scale 7000 makes the 10 x 10 picture 70000 x 70000: a side may have at most 65535"},
    {"--resize with --resample",
     kGood.c_str(),
     {"convert", "--resize", "4x4", "--resample", "4x4", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "excludes"},
    {"--resize with --scale",
     kGood.c_str(),
     {"convert", "--resize", "4x4", "--scale", "2", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--resize excludes --scale"},
    {"a resized 1-bit picture into PBM",
     kBilevel.c_str(),
     {"convert", "--scale", "0.5", "{dir}/in.eps", "{dir}/out.pbm"},
     2,
     ".pbm cannot hold 8-bit grey pictures"},
    {"an unknown extension",
     kGood.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/out.xyz"},
     2,
     "cannot tell the format of {dir}/out.xyz"},
    {"a format that cannot hold the picture",
     kGood.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/out.pbm"},
     2,
     ".pbm cannot hold 8-bit grey pictures"},
    {"a thumbnail without a preview",
     kGood.c_str(),
     {"convert", "--thumbnail", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "it has no preview to make a thumbnail from"},
    {"an unknown option",
     kGood.c_str(),
     {"convert", "--sharpen", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--sharpen"},
};

}  // namespace

// A failure leaves the folder as it was: the good out.png from before
// stays, and no temporary file is left behind.
TEST(Cli, ErrorsInWordsWithTheirStatusAndNothingWritten) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const std::string folder = dir.Path().string();
    if (c.input != nullptr) WriteFile(dir / "in.eps", c.input);
    WriteFile(dir / "out.png", "a good picture");
    const std::set<std::string> before = dir.Names();
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(Replaced(arg, "{dir}", folder));
    const ProcessResult run = RunTool(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(Replaced(c.message, "{dir}", folder)), std::string::npos) << run.err;
    EXPECT_EQ(dir.Names(), before);
    EXPECT_EQ(ReadFile(dir / "out.png"), "a good picture");
  }
}

TEST(Cli, HelpOnEveryCommandAndVersion) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"info", "--help"}, {"convert", "--help"}, {"extras", "--help"}}) {
    const ProcessResult run = RunTool(args);
    EXPECT_EQ(run.status, 0) << args.front();
    EXPECT_NE(run.out.find("Usage:"), std::string::npos) << run.out;
  }
  EXPECT_EQ(RunTool({"--version"}).out, "meps 0.1.0\n");
  EXPECT_EQ(RunTool({}).status, 2);
}

TEST(Cli, ConvertsSeveralFilesWithWorkers) {
  const TempDir dir;
  WriteFile(dir / "a.eps", kGood);
  WriteFile(dir / "b.eps", kVersion6);
  WriteFile(dir / "c.eps", epswriter::WriteEps(epswriter::Gradient(5, 3, 8, 3)));
  const ProcessResult run =
      RunTool({"convert", "--out-dir", (dir / "out").string(), "--format", "ppm", "--jobs", "2",
               (dir / "a.eps").string(), (dir / "b.eps").string(), (dir / "c.eps").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("b.eps: version 6 is older than 7 (code 6)"), std::string::npos);
  EXPECT_NE(run.err.find("1 of 3 files failed"), std::string::npos) << run.err;
  const TempDir expected;
  ASSERT_EQ(RunTool({"convert", (dir / "a.eps").string(), (expected / "a.ppm").string()}).status,
            0);
  EXPECT_EQ(ReadFile(dir / "out" / "a.ppm"), ReadFile(expected / "a.ppm"));
  EXPECT_EQ(ReadNetpbm(dir / "out" / "c.ppm").width, 5);
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "b.ppm"));
}

TEST(Cli, RefusesTwoInputsForOneOutput) {
  const TempDir dir;
  std::filesystem::create_directory(dir / "x");
  WriteFile(dir / "a.eps", kGood);
  WriteFile(dir / "x" / "a.eps", kGood);
  const ProcessResult run = RunTool({"convert", "--out-dir", (dir / "out").string(),
                                     (dir / "a.eps").string(), (dir / "x" / "a.eps").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("would both become"), std::string::npos) << run.err;
}

namespace {

float XDpiOf(const std::filesystem::path& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  float dpi = 0;
  TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &dpi);
  TIFFClose(tiff);
  return dpi;
}

}  // namespace

// A resampled picture keeps its printed size.
TEST(Cli, ResolutionGoesIntoTheOutput) {
  const TempDir dir;
  WriteFile(dir / "in.eps", kGood);
  ASSERT_EQ(RunTool({"convert", (dir / "in.eps").string(), (dir / "whole.tif").string()}).status,
            0);
  ASSERT_EQ(RunTool({"convert", "--resample", "8x10", (dir / "in.eps").string(),
                     (dir / "half.tif").string()})
                .status,
            0);
  EXPECT_NEAR(XDpiOf(dir / "whole.tif"), 72.0, 0.01);
  EXPECT_NEAR(XDpiOf(dir / "half.tif"), 36.0, 0.01);
}

namespace {

// A duotone block and a closed triangle in a file with a TIFF preview.
std::string ExtrasFile() {
  epswriter::Options options;
  options.duotone = std::vector<uint8_t>{0x00, 0x02, 0x0A, 0x1B, 0xFF};
  options.clippingPath =
      epswriter::ClippingPath{{{'m', {9, 9}}, {'l', {33, 9}}, {'L', {21, 33}, true}}, {}};
  options.tiffPreview = true;
  return epswriter::WriteEps(epswriter::Gradient(64, 48, 8, 1), options);
}

}  // namespace

TEST(Cli, InfoAsJsonWithTheExtras) {
  const TempDir dir;
  WriteFile(dir / "in.eps", ExtrasFile());
  const ProcessResult run = RunTool({"info", "--json", "--extras", (dir / "in.eps").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json info = nlohmann::json::parse(run.out);
  EXPECT_EQ(info["width"], 64);
  EXPECT_EQ(info["height"], 48);
  EXPECT_EQ(info["bitsPerPixel"], 8);
  EXPECT_EQ(info["paletteSize"], 256);
  // The @BMP route gives the resolution from the printed size, a few
  // pixels per kilometre off.
  EXPECT_NEAR(info["xResolution"].get<int32_t>(), epswriter::PixelsPerKilometre(72), 10);
  EXPECT_NEAR(info["yDpi"].get<double>(), 72.0, 0.001);
  EXPECT_EQ(info["preview"]["kind"], "TIFF");
  EXPECT_EQ(info["duotoneBytes"], 5);
  EXPECT_EQ(info["clippingPath"]["points"].size(), 3u);
}

TEST(Cli, ExtrasWritesTheDuotoneBytesAndThePath) {
  const TempDir dir;
  WriteFile(dir / "in.eps", ExtrasFile());
  const ProcessResult run =
      RunTool({"extras", (dir / "in.eps").string(), (dir / "extras").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "extras" / "duotone.bin"), std::string("\x00\x02\x0A\x1B\xFF", 5));
  const std::string svg = ReadFile(dir / "extras" / "clipping-path.svg");
  EXPECT_NE(svg.find("<path d=\"M "), std::string::npos) << svg;
  EXPECT_NE(svg.find(" Z\""), std::string::npos) << svg;
  const nlohmann::json path =
      nlohmann::json::parse(ReadFile(dir / "extras" / "clipping-path.json"));
  EXPECT_EQ(path["caption"], "Clipping Path");
  ASSERT_EQ(path["points"].size(), 3u);
  EXPECT_EQ(path["points"][0]["type"], "move");
  EXPECT_EQ(path["points"][2]["closeFlag"], 1);
}

namespace {

// Each pixel the mean of a 2 x 2 block of picture, rounded half up.
Netpbm HalvedByHand(const Netpbm& picture) {
  Netpbm half = picture;
  half.width = picture.width / 2;
  half.height = picture.height / 2;
  half.raster.clear();
  for (int32_t y = 0; y < half.height; ++y) {
    for (int32_t x = 0; x < half.width; ++x) {
      const int sum = picture.Sample(2 * x, 2 * y) + picture.Sample(2 * x + 1, 2 * y) +
                      picture.Sample(2 * x, 2 * y + 1) + picture.Sample(2 * x + 1, 2 * y + 1);
      half.raster.push_back(static_cast<uint8_t>((sum + 2) / 4));
    }
  }
  return half;
}

void ExpectSamePicture(const Netpbm& got, const Netpbm& expected) {
  EXPECT_EQ(got.magic, expected.magic);
  EXPECT_EQ(got.width, expected.width);
  EXPECT_EQ(got.height, expected.height);
  EXPECT_EQ(got.raster, expected.raster);
}

}  // namespace

// The decoded picture averaged, after the crop; --scale the same by factor.
TEST(Cli, ResizeAndScaleFilterTheDecodedPicture) {
  const TempDir dir;
  const std::string in = (dir / "in.eps").string();
  WriteFile(dir / "in.eps", kGood);
  ASSERT_EQ(RunTool({"convert", in, (dir / "whole.pgm").string()}).status, 0);
  ASSERT_EQ(RunTool({"convert", "--crop", "0,0,7,9", in, (dir / "crop.pgm").string()}).status, 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--resize", "8x10", in, (dir / "resized.pgm").string()},
           {"--scale", "0.5", in, (dir / "scaled.pgm").string()},
           {"--crop", "0,0,7,9", "--resize", "4x5", in, (dir / "cropped.pgm").string()},
           {"--scale", "1.5", in, (dir / "larger.tif").string()}}) {
    std::vector<std::string> convert = {"convert"};
    convert.insert(convert.end(), args.begin(), args.end());
    const ProcessResult run = RunTool(convert);
    ASSERT_EQ(run.status, 0) << args.front() << ": " << run.err;
  }
  const Netpbm half = HalvedByHand(ReadNetpbm(dir / "whole.pgm"));
  ExpectSamePicture(ReadNetpbm(dir / "resized.pgm"), half);
  ExpectSamePicture(ReadNetpbm(dir / "scaled.pgm"), half);
  ExpectSamePicture(ReadNetpbm(dir / "cropped.pgm"), HalvedByHand(ReadNetpbm(dir / "crop.pgm")));
  EXPECT_NEAR(XDpiOf(dir / "larger.tif"), 108.0, 0.01);
}

// 1-bit pictures come out grey; the preview can be resized too.
TEST(Cli, ResizeMakesOneBitGreyAndTakesThumbnails) {
  const TempDir dir;
  WriteFile(dir / "bilevel.eps", kBilevel);
  WriteFile(dir / "preview.eps", ExtrasFile());
  ASSERT_EQ(RunTool({"convert", "--resize", "5x4", (dir / "bilevel.eps").string(),
                     (dir / "bilevel.pam").string()})
                .status,
            0);
  const Netpbm grey = ReadNetpbm(dir / "bilevel.pam");
  EXPECT_EQ(grey.tupleType, "GRAYSCALE");
  EXPECT_EQ(grey.width, 5);
  EXPECT_EQ(grey.height, 4);
  const ProcessResult run = RunTool({"convert", "--thumbnail", "--scale", "0.25",
                                     (dir / "preview.eps").string(), (dir / "thumb.ppm").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadNetpbm(dir / "thumb.ppm").width, 16);
  EXPECT_EQ(ReadNetpbm(dir / "thumb.ppm").height, 12);
}

TEST(Cli, WorkersResizeToo) {
  const TempDir dir;
  WriteFile(dir / "a.eps", kGood);
  WriteFile(dir / "b.eps", epswriter::WriteEps(epswriter::Gradient(5, 3, 8, 3)));
  for (const char* option : {"--resize", "--scale"}) {
    SCOPED_TRACE(option);
    const std::filesystem::path out = dir / option;
    const ProcessResult run =
        RunTool({"convert", "--out-dir", out.string(), "--format", "pam", "--jobs", "2", option,
                 option == std::string("--resize") ? "3x2" : "3", (dir / "a.eps").string(),
                 (dir / "b.eps").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const bool bySize = option == std::string("--resize");
    EXPECT_EQ(ReadNetpbm(out / "a.pam").width, bySize ? 3 : 48);
    EXPECT_EQ(ReadNetpbm(out / "b.pam").height, bySize ? 2 : 9);
  }
}
