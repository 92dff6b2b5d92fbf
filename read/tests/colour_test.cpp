// CMYK through ICC profiles: where the default profile is found, what the
// transform makes of paper and ink, colours met again as Little CMS gives
// them, bands against one run, and profiles that cannot be used.
#include "read/colour.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <stdlib.h>

#include <optional>
#include <random>
#include <string>

#include "support/errors.h"
#include "testing/temp_folder.h"

namespace {

using meps::CmykToRgb;
using meps::Intent;
using meps::Picture;
using meps::PixelKind;

std::filesystem::path InstalledProfile() {
  const std::optional<std::filesystem::path> profile = meps::DefaultCmykProfile();
  if (!profile) throw std::runtime_error("Ghostscript's default_cmyk.icc is not installed");
  return *profile;
}

std::vector<uint8_t> Rgb(const CmykToRgb& transform, std::vector<uint8_t> cmyk) {
  std::vector<uint8_t> rgb(cmyk.size() / 4 * 3);
  transform.Convert(cmyk.data(), rgb.data(), cmyk.size() / 4);
  return rgb;
}

// XDG_DATA_DIRS for one test, put back after it.
class DataDirs {
 public:
  explicit DataDirs(const std::string& value) {
    if (const char* old = std::getenv("XDG_DATA_DIRS")) old_ = old;
    setenv("XDG_DATA_DIRS", value.c_str(), 1);
  }
  ~DataDirs() {
    if (old_) {
      setenv("XDG_DATA_DIRS", old_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_DIRS");
    }
  }
  DataDirs(const DataDirs&) = delete;
  DataDirs& operator=(const DataDirs&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace

TEST(Colour, IntentsByName) {
  EXPECT_EQ(meps::IntentNamed("perceptual"), Intent::Perceptual);
  EXPECT_EQ(meps::IntentNamed("relative"), Intent::Relative);
  EXPECT_EQ(meps::IntentNamed("saturation"), Intent::Saturation);
  EXPECT_EQ(meps::IntentNamed("absolute"), Intent::Absolute);
  EXPECT_EQ(meps::IntentNamed("Relative"), std::nullopt);
  EXPECT_EQ(meps::IntentNamed(""), std::nullopt);
}

// The system's folders first, then Ghostscript's own layout, the newest
// version of it.
TEST(Colour, DefaultProfileFoundInTheDataFolders) {
  const TempFolder dir;
  const std::filesystem::path system = dir / "system/color/icc/ghostscript/default_cmyk.icc";
  const std::filesystem::path older = dir / "gs/ghostscript/9.56/iccprofiles/default_cmyk.icc";
  const std::filesystem::path newer = dir / "gs/ghostscript/10.00.0/iccprofiles/default_cmyk.icc";
  for (const auto& path : {system, older, newer}) {
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path, "profile");
  }
  {
    const DataDirs dirs((dir / "none").string() + ":" + (dir / "gs").string() +
                        "::" + (dir / "system").string());
    EXPECT_EQ(meps::DefaultCmykProfile(), system);
  }
  {
    const DataDirs dirs((dir / "gs").string());
    EXPECT_EQ(meps::DefaultCmykProfile(), newer);
  }
  {
    const DataDirs dirs((dir / "none").string());
    EXPECT_EQ(meps::DefaultCmykProfile(), std::nullopt);
    // The default is looked for only when a CMYK picture needs it.
    const meps::CmykConversion conversion(std::nullopt, Intent::Relative);
    EXPECT_THROW(static_cast<void>(conversion.Transform()), meps::Failure);
  }
}

// Relative colorimetric maps the paper to white; black-point compensation
// takes the press's deepest black to black, which absolute colorimetric
// leaves as the grey ink makes on paper.
TEST(Colour, PaperAndInkThroughThePressProfile) {
  const CmykToRgb relative(InstalledProfile(), Intent::Relative);
  const std::vector<uint8_t> paper = Rgb(relative, {0, 0, 0, 0});
  for (const uint8_t level : paper) EXPECT_GE(level, 253);
  const std::vector<uint8_t> black = Rgb(relative, {255, 255, 255, 255});
  for (const uint8_t level : black) EXPECT_LE(level, 2);
  const std::vector<uint8_t> cyan = Rgb(relative, {255, 0, 0, 0});
  EXPECT_LT(cyan[0], 60);
  EXPECT_GT(cyan[2], 180);
  const CmykToRgb absolute(InstalledProfile(), Intent::Absolute);
  for (const uint8_t level : Rgb(absolute, {255, 255, 255, 255})) EXPECT_GE(level, 10);
  EXPECT_FALSE(relative.OutputProfile().empty());
}

// Little CMS's own answer for every pixel, through the transform the
// reader makes: the press profile into sRGB with black-point compensation.
std::vector<uint8_t> LittleCmsRgb(Intent intent, const std::vector<uint8_t>& cmyk) {
  cmsHPROFILE press = cmsOpenProfileFromFile(InstalledProfile().c_str(), "r");
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = cmsCreateTransform(
      press, TYPE_CMYK_8, srgb, TYPE_RGB_8, static_cast<cmsUInt32Number>(intent),
      cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE | cmsFLAGS_HIGHRESPRECALC);
  std::vector<uint8_t> rgb(cmyk.size() / 4 * 3);
  cmsDoTransform(transform, cmyk.data(), rgb.data(), static_cast<cmsUInt32Number>(cmyk.size() / 4));
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  cmsCloseProfile(press);
  return rgb;
}

// Colours met again, near (in one chunk of the conversion) and far (many
// chunks later), among more colours than a thread keeps, so that kept
// colours are pushed out; then another transform on the same thread, and
// the first again: every pixel as Little CMS converts it alone.
TEST(Colour, ColoursMetAgainAsLittleCmsGivesThem) {
  std::mt19937 random(27);
  std::vector<uint8_t> palette(4 * 150000);
  for (uint8_t& byte : palette) byte = static_cast<uint8_t>(random());
  std::vector<uint8_t> cmyk;
  for (int i = 0; i < 400000; ++i) {
    const std::size_t colour = random() % 2 == 0 ? random() % 64 : random() % 150000;
    cmyk.insert(cmyk.end(), palette.begin() + static_cast<std::ptrdiff_t>(4 * colour),
                palette.begin() + static_cast<std::ptrdiff_t>(4 * colour + 4));
  }
  const CmykToRgb relative(InstalledProfile(), Intent::Relative);
  const CmykToRgb perceptual(InstalledProfile(), Intent::Perceptual);
  const std::vector<uint8_t> expected = LittleCmsRgb(Intent::Relative, cmyk);
  EXPECT_TRUE(Rgb(relative, cmyk) == expected);
  EXPECT_TRUE(Rgb(perceptual, cmyk) == LittleCmsRgb(Intent::Perceptual, cmyk));
  EXPECT_TRUE(Rgb(relative, cmyk) == expected);
}

// Bands of a picture taller than one band, on several threads, give what
// one run over all its pixels gives, into a new picture or in the CMYK
// picture's own bytes.
TEST(Colour, BandsOnThreadsAsOneRun) {
  Picture cmyk(300, 700, PixelKind::Cmyk);  // about 3 bands
  cmyk.xResolution = 11811024;
  cmyk.yResolution = 2834646;
  for (std::size_t i = 0; i < cmyk.pixels.size(); ++i) {
    cmyk.pixels[i] = static_cast<uint8_t>((i * 7 + i / 2801 * 13) % 256);
  }
  const CmykToRgb transform(InstalledProfile(), Intent::Perceptual);
  const std::vector<uint8_t> whole = Rgb(transform, {cmyk.pixels.begin(), cmyk.pixels.end()});
  for (const unsigned threads : {1u, 4u}) {
    const Picture rgb = meps::ConvertCmyk(cmyk, transform, threads);
    EXPECT_EQ(rgb.kind, PixelKind::Rgb);
    EXPECT_EQ(rgb.width, cmyk.width);
    EXPECT_EQ(rgb.height, cmyk.height);
    EXPECT_EQ(rgb.xResolution, cmyk.xResolution);
    EXPECT_EQ(rgb.yResolution, cmyk.yResolution);
    EXPECT_TRUE(rgb.pixels == whole) << threads << " threads";
    Picture copy = cmyk;
    const Picture inPlace = meps::ConvertCmyk(std::move(copy), transform, threads);
    EXPECT_EQ(inPlace.kind, PixelKind::Rgb);
    EXPECT_EQ(inPlace.xResolution, cmyk.xResolution);
    EXPECT_TRUE(inPlace.pixels == whole) << threads << " threads, in place";
  }
}

TEST(Colour, ProfilesThatCannotBeUsedNamed) {
  const TempFolder dir;
  WriteFile(dir / "text.icc", "not a profile at all, but long enough to have a header's size");
  const CmykToRgb cmyk(InstalledProfile(), Intent::Relative);
  const std::span<const uint8_t> srgb = cmyk.OutputProfile();
  WriteFile(dir / "srgb.icc", std::string(srgb.begin(), srgb.end()));
  struct Case {
    const char* file;
    const char* words;
  };
  for (const Case& c : {Case{"text.icc", "cannot use the CMYK profile"},
                        Case{"srgb.icc", "it describes no CMYK colours"}}) {
    SCOPED_TRACE(c.file);
    try {
      const CmykToRgb refused(dir / c.file, Intent::Relative);
      ADD_FAILURE() << "no error";
    } catch (const meps::Failure& error) {
      EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(meps::CmykConversion((dir / "missing.icc").string(), Intent::Relative),
               meps::UsageError);
  EXPECT_EQ(meps::CmykConversion("none", Intent::Relative).Transform(), nullptr);
}
