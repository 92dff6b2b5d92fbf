// A crop or a resampled import through the tool against the same region of
// the whole picture, for every layout, with and without a duotone block
// (whose rows the file holds from the top down).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "testing/netpbm.h"
#include "tool/tests/tool_run.h"

namespace {

constexpr int32_t kWidth = 13;
constexpr int32_t kHeight = 11;

struct Layout {
  const char* name;
  int32_t sampleBits;
  int32_t channels;
  bool fourPlane;
  epswriter::Route route;
};

// The filter resamples 1 bit and whole bytes a pixel only (1 bit through
// the tool).
const Layout kResampledLayouts[] = {
    {"bilevel", 1, 1, false, epswriter::Route::Bmp},
    {"grey", 8, 1, false, epswriter::Route::Bmp},
    {"grey by ImageData", 8, 1, false, epswriter::Route::ImageData},
    {"RGB", 8, 3, false, epswriter::Route::Bmp},
    {"CMYK", 8, 4, false, epswriter::Route::Bmp},
    {"CMYK in four planes", 8, 4, true, epswriter::Route::Bmp},
};

std::vector<Layout> CroppedLayouts() {
  std::vector<Layout> layouts(std::begin(kResampledLayouts), std::end(kResampledLayouts));
  layouts.push_back({"2-bit grey", 2, 1, false, epswriter::Route::Bmp});
  layouts.push_back({"4-bit grey", 4, 1, false, epswriter::Route::Bmp});
  return layouts;
}

struct Crop {
  int32_t left, top, right, bottom;
};

const Crop kCrops[] = {
    {3, 2, 9, 6},                               // off the middle: rows 2 to 6 from the top
    {0, 0, kWidth - 1, 1},                      // the top two rows
    {0, kHeight - 2, kWidth - 1, kHeight - 1},  // the bottom two rows
    {5, 3, 100, 100},                           // clipped to the picture
    {1, 4, 10, 6},                              // the mirror of the first's rows
};

std::string CropText(const Crop& crop) {
  return std::to_string(crop.left) + "," + std::to_string(crop.top) + "," +
         std::to_string(crop.right) + "," + std::to_string(crop.bottom);
}

// Pixel (x, y) from the top left as PAM holds it, all its samples.
std::vector<uint8_t> PixelAt(const Netpbm& image, int32_t x, int32_t y) {
  std::vector<uint8_t> samples;
  for (int32_t c = 0; c < image.depth; ++c) {
    samples.push_back(static_cast<uint8_t>(image.Sample(x, y, c)));
  }
  return samples;
}

void ExpectRegion(const Netpbm& part, const Netpbm& whole, int32_t left, int32_t top) {
  for (int32_t y = 0; y < part.height; ++y) {
    for (int32_t x = 0; x < part.width; ++x) {
      ASSERT_EQ(PixelAt(part, x, y), PixelAt(whole, left + x, top + y)) << "at " << x << "," << y;
    }
  }
}

// The filter keeps source row ceil((j + 1) * source / target) - 1 counted
// from the file's first data row: the bottom row, or the top row in a file
// with a duotone block. Columns likewise from the left, 1-bit ones too:
// the tool decimates those by whole pixels, where the filter's own rule
// would count bytes.
int32_t Kept(int32_t j, int32_t source, int32_t target) {
  return ((j + 1) * source + target - 1) / target - 1;
}

void ExpectResampled(const Netpbm& small, const Netpbm& whole, bool topDown) {
  for (int32_t j = 0; j < small.height; ++j) {
    const int32_t fromFirst = Kept(j, whole.height, small.height);
    const int32_t y = topDown ? j : small.height - 1 - j;
    const int32_t sourceY = topDown ? fromFirst : whole.height - 1 - fromFirst;
    for (int32_t k = 0; k < small.width; ++k) {
      const int32_t sourceX = Kept(k, whole.width, small.width);
      ASSERT_EQ(PixelAt(small, k, y), PixelAt(whole, sourceX, sourceY)) << "at " << k << "," << y;
    }
  }
}

class Regions : public testing::TestWithParam<std::tuple<Layout, bool>> {
 protected:
  void SetUp() override {
    const auto& [layout, duotone] = GetParam();
    epswriter::Options options;
    options.route = layout.route;
    if (duotone) options.duotone = std::vector<uint8_t>{0x00, 0x02, 0x0A, 0x1B, 0xFF};
    WriteFile(m_dir / "in.eps",
              epswriter::WriteEps(epswriter::Gradient(kWidth, kHeight, layout.sampleBits,
                                                      layout.channels, layout.fourPlane),
                                  options));
    ASSERT_EQ(Convert({}, "whole.pam").status, 0);
    m_whole = ReadNetpbm(m_dir / "whole.pam");
  }

  ProcessResult Convert(std::vector<std::string> options, const std::string& output) {
    options.insert(options.begin(), "convert");
    options.push_back((m_dir / "in.eps").string());
    options.push_back((m_dir / output).string());
    return RunTool(options);
  }

  TempFolder m_dir;
  Netpbm m_whole;
};

class Crops : public Regions {};
class Resamples : public Regions {};

// What stands between the digits of the pixel data.
enum class Spacing { Blanks, TabsAndLineBreaksInsideRows };

// Every third blank of the pixel data becomes a tab.
std::string WithTabs(std::string text) {
  const std::size_t bmp = text.find("@cc load @BMP");
  const std::size_t data = text.find('\n', bmp != std::string::npos ? bmp : text.find("idimage"));
  const std::size_t end = text.find_first_not_of("0123456789ABCDEFabcdef \r\n", data);
  int32_t blanks = 0;
  for (std::size_t i = data; i < end; ++i) {
    if (text[i] == ' ' && ++blanks % 3 == 0) text[i] = '\t';
  }
  return text;
}

class SpacedCrops : public testing::TestWithParam<std::tuple<Layout, Spacing>> {};

// The crop skips its rows as they would be decoded, whatever stands between
// the digits.
TEST_P(SpacedCrops, ACropIsThatRegionOfTheWholePicture) {
  const auto& [layout, spacing] = GetParam();
  epswriter::Options options;
  options.route = layout.route;
  options.blanksBetweenDigits = true;
  // An odd count breaks lines between the two digits of a byte.
  options.hexDigitsPerLine = spacing == Spacing::Blanks ? 0 : 7;
  const std::string text = epswriter::WriteEps(
      epswriter::Gradient(kWidth, kHeight, layout.sampleBits, layout.channels, layout.fourPlane),
      options);
  const TempFolder dir;
  WriteFile(dir / "in.eps", spacing == Spacing::Blanks ? text : WithTabs(text));
  const auto convert = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "convert");
    arguments.push_back((dir / "in.eps").string());
    arguments.push_back((dir / "out.pam").string());
    const ProcessResult run = RunTool(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadNetpbm(dir / "out.pam");
  };
  const Netpbm whole = convert({});
  for (const Crop& crop : kCrops) {
    SCOPED_TRACE(CropText(crop));
    ExpectRegion(convert({"--crop", CropText(crop)}), whole, crop.left, crop.top);
  }
}

TEST_P(Crops, ACropIsThatRegionOfTheWholePicture) {
  for (const Crop& crop : kCrops) {
    SCOPED_TRACE(CropText(crop));
    const ProcessResult run = Convert({"--crop", CropText(crop)}, "crop.pam");
    ASSERT_EQ(run.status, 0) << run.err;
    const Netpbm part = ReadNetpbm(m_dir / "crop.pam");
    EXPECT_EQ(part.width, std::min(crop.right, kWidth - 1) - crop.left + 1);
    EXPECT_EQ(part.height, std::min(crop.bottom, kHeight - 1) - crop.top + 1);
    ExpectRegion(part, m_whole, crop.left, crop.top);
  }
}

TEST_P(Resamples, AResampledPictureKeepsTheFiltersRowsAndColumns) {
  const ProcessResult run = Convert({"--resample", "5x4"}, "small.pam");
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectResampled(ReadNetpbm(m_dir / "small.pam"), m_whole, std::get<1>(GetParam()));
}

std::string RegionName(const testing::TestParamInfo<std::tuple<Layout, bool>>& info) {
  std::string name = std::get<0>(info.param).name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name + (std::get<1>(info.param) ? "_Duotone" : "");
}

std::string SpacedCropName(const testing::TestParamInfo<std::tuple<Layout, Spacing>>& info) {
  const auto& [layout, spacing] = info.param;
  return RegionName({{layout, false}, info.index}) +
         (spacing == Spacing::Blanks ? "_Blanks" : "_TabsAndLineBreaks");
}

INSTANTIATE_TEST_SUITE_P(Layouts, Crops,
                         testing::Combine(testing::ValuesIn(CroppedLayouts()), testing::Bool()),
                         RegionName);
INSTANTIATE_TEST_SUITE_P(Layouts, SpacedCrops,
                         testing::Combine(testing::ValuesIn(CroppedLayouts()),
                                          testing::Values(Spacing::Blanks,
                                                          Spacing::TabsAndLineBreaksInsideRows)),
                         SpacedCropName);
INSTANTIATE_TEST_SUITE_P(Layouts, Resamples,
                         testing::Combine(testing::ValuesIn(kResampledLayouts), testing::Bool()),
                         RegionName);

}  // namespace
