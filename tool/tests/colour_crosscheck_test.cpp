// CMYK written as RGB against what Ghostscript draws of the same file with
// the same profile: a photograph (xplanet-images' earth.jpg at an eighth of
// its size, 256 x 128), separated into CMYK through the profile, written as
// EPS by the project's writer. Ghostscript's defaults, relative
// colorimetric with black-point compensation, are the tool's; they are
// given on both sides all the same.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "read/colour.h"
#include "testing/netpbm.h"
#include "testing/picture_files.h"
#include "tool/tests/tool_run.h"

namespace {

using meps::Picture;
using meps::PixelKind;

// Finds a profile by name beside the tool's own default CMYK profile, so that Ghostscript and the
// tool read the same file. The name is only joined to the folder; whether that file exists shows
// when it is opened.
std::filesystem::path GhostscriptProfile(const std::string& name) {
  const std::optional<std::filesystem::path> profile = meps::DefaultCmykProfile();
  if (!profile) throw std::runtime_error("Ghostscript's default_cmyk.icc is not installed");
  return profile->parent_path() / name;
}

// The photograph's sRGB separated as the profile's press prints it.
Picture Separated(const Picture& rgb, const std::filesystem::path& profile) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE cmyk = cmsOpenProfileFromFile(profile.c_str(), "r");
  if (cmyk == nullptr) throw std::runtime_error("cannot read " + profile.string());
  // Black-point compensation has to be asked for by the flag: Little CMS does not apply it to the
  // relative colorimetric intent by itself.
  cmsHTRANSFORM transform =
      cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC,
                         cmsFLAGS_BLACKPOINTCOMPENSATION);
  Picture out(rgb.width, rgb.height, PixelKind::Cmyk);
  // The count is in pixels, not bytes: 256 x 128 gives 32768, for which 98304 bytes of RGB are
  // read and 131072 bytes of CMYK written. The whole picture goes in one call, which needs rows
  // that follow each other without padding.
  cmsDoTransform(transform, rgb.pixels.data(), out.pixels.data(),
                 static_cast<cmsUInt32Number>(rgb.width * rgb.height));
  cmsDeleteTransform(transform);
  cmsCloseProfile(cmyk);
  cmsCloseProfile(srgb);
  return out;
}

// The writer takes rows bottom first.
std::string Eps(const Picture& cmyk) {
  epswriter::Image image{cmyk.width, cmyk.height, 8, 4, false, {}};
  // The test comes before the decrement, so a height of 128 visits rows 127 down to 0, and a
  // height of 0 visits none.
  for (int32_t y = cmyk.height; y-- > 0;) {
    image.data.insert(image.data.end(), cmyk.Row(y), cmyk.Row(y) + cmyk.RowBytes());
  }
  return epswriter::WriteEps(image);
}

// Ghostscript's png16m without its one-pixel margin.
Picture Ghostscript(const TempFolder& dir, const std::filesystem::path& eps,
                    const std::filesystem::path& profile, int intent) {
  const std::filesystem::path out = dir / "drawn.png";
  // At 72 dpi one point is one device pixel, which keeps the drawing at the picture's own size and
  // lets it be compared pixel by pixel without scaling. Profile, intent and black-point
  // compensation are all given, so the result does not hang on Ghostscript's defaults.
  const ProcessResult run =
      RunProgram(MEPS_GHOSTSCRIPT, {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72",
                                    "-sDEVICE=png16m", "-sDefaultCMYKProfile=" + profile.string(),
                                    "-dRenderIntent=" + std::to_string(intent), "-dBlackPtComp=1",
                                    "-sOutputFile=" + out.string(), eps.string()});
  if (run.status != 0) throw std::runtime_error("Ghostscript failed: " + run.err);
  const Picture drawn = ReadPng(out).picture;
  // The margin lies on all four sides, so both dimensions lose two: a page of 258 x 130 leaves 256
  // x 128.
  Picture inner(drawn.width - 2, drawn.height - 2, PixelKind::Rgb);
  for (int32_t y = 0; y < inner.height; ++y) {
    // Row y + 1 skips the margin's top row and the 3 bytes its left pixel; copying only the inner
    // row's length leaves out the right one.
    std::copy_n(drawn.Row(y + 1) + 3, inner.RowBytes(), inner.Row(y));
  }
  return inner;
}

// Picks the reader by extension, and takes anything but .png and .jpg for Netpbm. That raster is
// used as it stands, so it must hold three channels of one byte.
Picture Converted(const std::filesystem::path& path) {
  if (path.extension() == ".png") return ReadPng(path).picture;
  if (path.extension() == ".jpg") return ReadJpeg(path).picture;
  const Netpbm ppm = ReadNetpbm(path);
  Picture picture(ppm.width, ppm.height, PixelKind::Rgb);
  picture.pixels = ppm.raster;
  return picture;
}

// Averages the absolute differences channel by channel, index modulo 3 being the channel of
// interleaved RGB. Both pictures must have the same size, since b is indexed by a's length, and
// must not be empty, or the division gives no number. Two pixels whose reds differ by 1 and 0 give
// a red error of 0.5.
std::array<double, 3> MeanErrors(const Picture& a, const Picture& b) {
  std::array<double, 3> sums{};
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    sums[i % 3] += std::abs(a.pixels[i] - b.pixels[i]);
  const auto pixels = static_cast<double>(a.pixels.size() / 3);
  return {sums[0] / pixels, sums[1] / pixels, sums[2] / pixels};
}

// One comparison. The intent stands here twice, as the tool's word and as Ghostscript's number,
// and the two must mean the same: 0 is perceptual, 1 relative colorimetric.
struct ProfileCase {
  const char* name;
  const char* profile;  // in Ghostscript's folder
  const char* intent;
  int ghostscriptIntent;
  // With its dot, since it is appended to the output's name and compared with path::extension().
  // It decides the tool's output format, the reader used and whether a JPEG quality is given.
  const char* extension;
  // At most, in each channel: Ghostscript precalculates the same table
  // with Little CMS, so all but JPEG's losses should be rounding.
  double meanError;
};

// The intent changes only the way back to RGB; the separation into CMYK is relative colorimetric
// in every case.
const ProfileCase kProfileCases[] = {
    {"SwopRelativePng", "default_cmyk.icc", "relative", 1, ".png", 0.5},
    {"SwopRelativePpm", "default_cmyk.icc", "relative", 1, ".ppm", 0.5},
    {"SwopRelativeJpeg", "default_cmyk.icc", "relative", 1, ".jpg", 3},
    {"SwopPerceptualPng", "default_cmyk.icc", "perceptual", 0, ".png", 0.5},
    {"PostScriptCmykRelativePng", "ps_cmyk.icc", "relative", 1, ".png", 0.5},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ProfileCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ProfileCase& c, std::ostream* out) {
  *out << c.name;
}

class CmykProfileCrossCheck : public testing::TestWithParam<ProfileCase> {};

}  // namespace

// Both renderers start from the same EPS, so whatever the separation did to the photograph is
// common to both and does not count as an error.
TEST_P(CmykProfileCrossCheck, PhotographAsGhostscriptDrawsIt) {
  const ProfileCase& c = GetParam();
  const TempFolder dir;
  const std::filesystem::path profile = GhostscriptProfile(c.profile);
  const std::filesystem::path eps = dir / "photo.eps";
  WriteFile(eps, Eps(Separated(ReadJpeg(MEPS_PHOTO, 8).picture, profile)));
  const Picture drawn = Ghostscript(dir, eps, profile, c.ghostscriptIntent);

  const std::filesystem::path out = dir / (std::string("out") + c.extension);
  std::vector<std::string> args = {"convert", "--cmyk-profile", profile.string(), "--intent",
                                   c.intent};
  // The other formats refuse a JPEG quality.
  if (out.extension() == ".jpg") args.insert(args.end(), {"--quality", "95"});
  args.insert(args.end(), {eps.string(), out.string()});
  const ProcessResult run = RunTool(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const Picture converted = Converted(out);
  // The sizes must be settled before MeanErrors runs, hence assertions that end the test.
  ASSERT_EQ(converted.width, drawn.width);
  ASSERT_EQ(converted.height, drawn.height);
  const std::array<double, 3> errors = MeanErrors(converted, drawn);
  // Each channel is held to the limit by itself. Errors of 0, 0 and 1.2 average 0.4, which would
  // pass a limit of 0.5 and hide a cast in blue.
  for (std::size_t channel = 0; channel < 3; ++channel) {
    EXPECT_LE(errors[channel], c.meanError) << "channel " << channel;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CmykProfileCrossCheck, testing::ValuesIn(kProfileCases),
                         [](const testing::TestParamInfo<ProfileCase>& param) {
                           // The name becomes part of the test's name, so it must be unique and
                           // made of letters and digits.
                           return std::string(param.param.name);
                         });

// Without --cmyk-profile the tool takes Ghostscript's default profile;
// "none" keeps the plain formula, which is far from what the press prints;
// a batch's workers are given the same choice.
TEST(CmykProfile, DefaultNoneAndBatch) {
  const TempFolder dir;
  const std::filesystem::path profile = GhostscriptProfile("default_cmyk.icc");
  const Picture cmyk = Separated(ReadJpeg(MEPS_PHOTO, 8).picture, profile);
  WriteFile(dir / "photo.eps", Eps(cmyk));
  const std::string eps = (dir / "photo.eps").string();
  // The runs share one EPS but write to different places, so the pictures can be compared
  // afterwards. The batch names its output after the input: batch/photo.png.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"convert", eps, (dir / "default.png").string()},
           {"convert", "--cmyk-profile", profile.string(), eps, (dir / "given.png").string()},
           {"convert", "--cmyk-profile", "none", eps, (dir / "none.png").string()},
           {"convert", "--cmyk-profile", "none", "-j", "2", "--out-dir", (dir / "batch").string(),
            eps}}) {
    const ProcessResult run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const Picture given = ReadPng(dir / "given.png").picture;
  EXPECT_TRUE(ReadPng(dir / "default.png").picture.pixels == given.pixels);
  const PngRead none = ReadPng(dir / "none.png");
  EXPECT_FALSE(none.srgb);
  // PNG loses nothing, so the bytes can be compared exactly with the library's own conversion.
  EXPECT_TRUE(none.picture.pixels == meps::Convert(cmyk, PixelKind::Rgb).pixels);
  EXPECT_TRUE(ReadPng(dir / "batch/photo.png").picture.pixels == none.picture.pixels);
  const std::array<double, 3> errors = MeanErrors(none.picture, given);
  // The limit is on the sum, 30 levels over three channels: errors of 12, 11 and 8 pass, although
  // one is below 10.
  EXPECT_GT(errors[0] + errors[1] + errors[2], 3 * 10.0);
}

TEST(CmykProfile, RefusalsInWords) {
  const TempFolder dir;
  WriteFile(dir / "photo.eps", Eps(Separated(ReadJpeg(MEPS_PHOTO, 8).picture,
                                             GhostscriptProfile("default_cmyk.icc"))));
  WriteFile(dir / "text.icc", "no profile");
  const std::string eps = (dir / "photo.eps").string();
  const std::string out = (dir / "out.png").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* words;
  };
  // Status 2 goes with a command line that cannot be followed, a missing profile included; status
  // 1 with a profile that exists but does not serve.
  const Case cases[] = {
      {{"convert", "--cmyk-profile", (dir / "missing.icc").string(), eps, out},
       2,
       "missing.icc: no such file"},
      {{"convert", "--cmyk-profile", (dir / "text.icc").string(), eps, out},
       1,
       "cannot use the CMYK profile"},
      {{"convert", "--cmyk-profile", GhostscriptProfile("srgb.icc").string(), eps, out},
       1,
       "it describes no CMYK colours"},
      {{"convert", "--intent", "colorimetric", eps, out}, 2, "--intent"},
      {{"convert", "--quality", "101", eps, (dir / "out.jpg").string()}, 2, "--quality"},
  };
  for (const Case& c : cases) {
    // In each case the third argument is the option's value, which tells the cases apart in a
    // failure.
    SCOPED_TRACE(c.args[2]);
    const ProcessResult run = RunTool(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // A profile that cannot be used is no matter for a picture without CMYK.
  WriteFile(dir / "grey.eps", epswriter::WriteEps(epswriter::Gradient(6, 4, 8, 1)));
  // This run writes the same out.png, so it must come after the loop, which expects that file not
  // to exist.
  const ProcessResult grey = RunTool(
      {"convert", "--cmyk-profile", (dir / "text.icc").string(), (dir / "grey.eps").string(), out});
  EXPECT_EQ(grey.status, 0) << grey.err;
}
