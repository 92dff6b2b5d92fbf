// The module as libvips' users meet it: through libvips' own calls and its
// programs vips, vipsthumbnail and vipsheader, with VIPSHOME naming a
// folder of the build tree that holds only this module. Pixels are checked
// against meps convert's.
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <vips/vips.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "testing/loader_testing.h"
#include "testing/netpbm.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct ObjectDeleter {
  void operator()(void* object) const { g_object_unref(object); }
};
using Image = std::unique_ptr<VipsImage, ObjectDeleter>;

// A load's image, or libvips' error words.
struct Loaded {
  Image image;
  std::string error;
};

Loaded Take(VipsImage* image) {
  Loaded loaded{Image(image), ""};
  if (image == nullptr) {
    loaded.error = vips_error_buffer();
    vips_error_clear();
  }
  return loaded;
}

Loaded FromFile(const fs::path& path) {
  return Take(vips_image_new_from_file(path.c_str(), nullptr));
}

Loaded Shrunk(const fs::path& path, int shrink) {
  return Take(vips_image_new_from_file(path.c_str(), "shrink", shrink, nullptr));
}

// The bytes as a source that is no file, as a program reading a stream has.
Loaded FromSource(const std::string& bytes) {
  std::unique_ptr<VipsSource, ObjectDeleter> source(
      vips_source_new_from_memory(bytes.data(), bytes.size()));
  return Take(vips_image_new_from_source(source.get(), "", nullptr));
}

std::string StringField(const VipsImage* image, const char* name) {
  const char* value = nullptr;
  if (vips_image_get_string(const_cast<VipsImage*>(image), name, &value) != 0) {
    vips_error_clear();
    return "";
  }
  return value;
}

// Every pixel, decoded now; empty with the error's words on failure.
std::vector<uint8_t> Pixels(VipsImage* image, std::string* error) {
  size_t size = 0;
  void* memory = vips_image_write_to_memory(image, &size);
  if (memory == nullptr) {
    *error = vips_error_buffer();
    vips_error_clear();
    return {};
  }
  const auto* bytes = static_cast<const uint8_t*>(memory);
  std::vector<uint8_t> pixels(bytes, bytes + size);
  g_free(memory);
  return pixels;
}

// 1-bit PAM (1 = white) as the bytes 0 and 255 that libvips gets.
std::vector<uint8_t> AsBytes(const Netpbm& picture) {
  std::vector<uint8_t> bytes = picture.raster;
  if (picture.maxval == 1) {
    for (uint8_t& byte : bytes) byte = byte != 0 ? 255 : 0;
  }
  return bytes;
}

void ExpectSamePixels(VipsImage* image, const Netpbm& expected) {
  ASSERT_EQ(vips_image_get_width(image), expected.width);
  ASSERT_EQ(vips_image_get_height(image), expected.height);
  ASSERT_EQ(vips_image_get_bands(image), expected.depth);
  ASSERT_EQ(vips_image_get_format(image), VIPS_FORMAT_UCHAR);
  std::string error;
  const std::vector<uint8_t> pixels = Pixels(image, &error);
  ASSERT_FALSE(pixels.empty()) << error;
  const std::vector<uint8_t> wanted = AsBytes(expected);
  ASSERT_EQ(pixels.size(), wanted.size());
  const std::size_t row_bytes = static_cast<std::size_t>(expected.width * expected.depth);
  for (std::size_t at = 0; at < pixels.size(); at += row_bytes) {
    ASSERT_TRUE(std::equal(pixels.begin() + static_cast<std::ptrdiff_t>(at),
                           pixels.begin() + static_cast<std::ptrdiff_t>(at + row_bytes),
                           wanted.begin() + static_cast<std::ptrdiff_t>(at)))
        << "row " << at / row_bytes;
  }
}

struct FileCase {
  const char* name;
  epswriter::Image image;
  epswriter::Options options;
  VipsInterpretation interpretation;
};

std::vector<FileCase> DepthCases() {
  using epswriter::Gradient;
  epswriter::Options imageData;
  imageData.route = epswriter::Route::ImageData;
  return {
      {"bilevel", Gradient(37, 11, 1, 1), {}, VIPS_INTERPRETATION_B_W},
      {"grey2", Gradient(19, 7, 2, 1), {}, VIPS_INTERPRETATION_B_W},
      {"grey4", Gradient(21, 9, 4, 1), {}, VIPS_INTERPRETATION_B_W},
      {"grey8", Gradient(23, 13, 8, 1), imageData, VIPS_INTERPRETATION_B_W},
      {"rgb", Gradient(29, 17, 8, 3), {}, VIPS_INTERPRETATION_sRGB},
      {"cmyk", Gradient(15, 10, 8, 4), {}, VIPS_INTERPRETATION_CMYK},
      {"cmyk_four_plane", Gradient(16, 9, 8, 4, true), {}, VIPS_INTERPRETATION_CMYK},
  };
}

const char* const kExamples[] = {"bilevel",  "cmyk",  "duotone-clip-preview",
                                 "gradient", "grey4", "rgb"};

fs::path Example(const std::string& name) {
  return fs::path(MEPS_EXAMPLES) / (name + ".eps");
}

class VipsModuleTest : public testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::string& bytes) {
    return folder.Write(name, bytes).path;
  }
  TempFolder folder;
};

// libvips' programs deadlock in setlocale at their start with the
// sanitizer's runtime preloaded, which they need to load a sanitized
// module: under the sanitizer only the calls in this process are tested.
const bool kProgramsRun = MEPS_PROGRAMS_RUN != 0;

class VipsProgramTest : public VipsModuleTest {
 protected:
  void SetUp() override {
    if (!kProgramsRun) GTEST_SKIP() << "libvips' programs do not start under the sanitizer";
  }
};

TEST_F(VipsModuleTest, GivesMepsConvertsPixelsForTheExamplesFromFileAndSource) {
  for (const char* name : kExamples) {
    SCOPED_TRACE(name);
    const Netpbm expected = Converted(Example(name), folder / "expected.pam");
    const Loaded file = FromFile(Example(name));
    ASSERT_TRUE(file.image) << file.error;
    EXPECT_EQ(StringField(file.image.get(), "vips-loader"), "mepsload");
    ExpectSamePixels(file.image.get(), expected);
    const Loaded source = FromSource(ReadFile(Example(name)));
    ASSERT_TRUE(source.image) << source.error;
    EXPECT_EQ(StringField(source.image.get(), "vips-loader"), "mepsload_source");
    ExpectSamePixels(source.image.get(), expected);
  }
}

// A pipe can be neither mapped nor read by position: it is read into memory.
TEST_F(VipsProgramTest, VipsCopyReadsAPipe) {
  const fs::path copy = folder / "copy.v";
  const ProgramRun run = RunProgram({"/bin/sh", "-c", "cat \"$2\" | \"$0\" copy stdin \"$1\"",
                                     MEPS_VIPS, copy.string(), Example("cmyk").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Loaded loaded = FromFile(copy);
  ASSERT_TRUE(loaded.image) << loaded.error;
  EXPECT_EQ(StringField(loaded.image.get(), "vips-loader"), "mepsload_source");
  ExpectSamePixels(loaded.image.get(), Converted(Example("cmyk"), folder / "expected.pam"));
}

// vips copy writes what it loaded to a libvips image file, which libvips
// reads back as it was: bands, interpretation and pixels.
TEST_F(VipsProgramTest, VipsCopyGivesMepsConvertsPixelsForEveryDepth) {
  for (const FileCase& file : DepthCases()) {
    SCOPED_TRACE(file.name);
    const fs::path path =
        Write(std::string(file.name) + ".eps", epswriter::WriteEps(file.image, file.options));
    // libvips caches a load by the file's name.
    const fs::path copy = folder / (std::string(file.name) + ".v");
    const ProgramRun run = RunProgram({MEPS_VIPS, "copy", path.string(), copy.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const Loaded loaded = FromFile(copy);
    ASSERT_TRUE(loaded.image) << loaded.error;
    EXPECT_EQ(vips_image_get_interpretation(loaded.image.get()), file.interpretation);
    ExpectSamePixels(loaded.image.get(), Converted(path, folder / "expected.pam"));
  }
}

// The filter's own reduction where it makes one (not of 4-bit grey); the
// size is the picture's divided by the shrink, rounded up.
TEST_F(VipsModuleTest, ShrinkIsTheFiltersResample) {
  for (const auto& [name, shrink, width, height] : {std::tuple{"rgb", 2, 32, 24},
                                                    {"rgb", 3, 22, 16},
                                                    {"cmyk", 8, 8, 6},
                                                    {"bilevel", 5, 13, 10}}) {
    SCOPED_TRACE(std::string(name) + " / " + std::to_string(shrink));
    const Loaded loaded = Shrunk(Example(name), shrink);
    ASSERT_TRUE(loaded.image) << loaded.error;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    ExpectSamePixels(loaded.image.get(),
                     Converted(Example(name), folder / "expected.pam", {"--resample", size}));
  }
}

TEST_F(VipsModuleTest, AShrinkTheFilterRefusesStillGivesThatSize) {
  for (const auto& [name, shrink, width, height] :
       {std::tuple{"grey4", 2, 32, 24}, {"grey4", 3, 22, 16}, {"rgb", 64, 1, 1}}) {
    SCOPED_TRACE(std::string(name) + " / " + std::to_string(shrink));
    const Loaded loaded = Shrunk(Example(name), shrink);
    ASSERT_TRUE(loaded.image) << loaded.error;
    std::string error;
    EXPECT_FALSE(Pixels(loaded.image.get(), &error).empty()) << error;
    EXPECT_EQ(vips_image_get_width(loaded.image.get()), width);
    EXPECT_EQ(vips_image_get_height(loaded.image.get()), height);
    // The resolution follows the size: 72 dpi at the whole size.
    EXPECT_NEAR(vips_image_get_xres(loaded.image.get()), 72 / 25.4 * width / 64, 1e-4);
  }
}

TEST_F(VipsProgramTest, VipsthumbnailMakesTheSizeAskedInSrgb) {
  for (const auto& [name, bits, channels] :
       {std::tuple{"grey", 8, 1}, {"rgb", 8, 3}, {"cmyk", 8, 4}}) {
    SCOPED_TRACE(name);
    const fs::path path = Write(std::string(name) + ".eps",
                                epswriter::WriteEps(epswriter::Gradient(200, 100, bits, channels)));
    const fs::path thumb = folder / (std::string(name) + ".v");
    const ProgramRun run =
        RunProgram({MEPS_VIPSTHUMBNAIL, path.string(), "--size", "64", "-o", thumb.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const Loaded loaded = FromFile(thumb);
    ASSERT_TRUE(loaded.image) << loaded.error;
    EXPECT_EQ(vips_image_get_width(loaded.image.get()), 64);
    EXPECT_EQ(vips_image_get_height(loaded.image.get()), 32);
    EXPECT_EQ(vips_image_get_bands(loaded.image.get()), channels == 1 ? 1 : 3);
  }
}

// The fields vipsheader -a lists for a file, by name.
std::string HeaderField(const std::string& header, const std::string& name) {
  const std::size_t at = header.find("\n" + name + ": ");
  if (at == std::string::npos) return "";
  const std::size_t start = at + name.size() + 3;
  return header.substr(start, header.find('\n', start) - start);
}

TEST_F(VipsProgramTest, VipsheaderListsTheFields) {
  epswriter::Options dpi150;
  dpi150.dpi = 150;
  const fs::path rgb =
      Write("rgb150.eps", epswriter::WriteEps(epswriter::Gradient(29, 17, 8, 3), dpi150));
  struct HeaderCase {
    fs::path path;
    const char* width;
    const char* height;
    const char* bands;
    const char* interpretation;
    double resolution;  // pixels per millimetre
    bool clip_path;
    bool profile;
  };
  for (const HeaderCase& file :
       {HeaderCase{Example("duotone-clip-preview"), "64", "48", "1", "b-w", 72 / 25.4, true, false},
        HeaderCase{Example("cmyk"), "64", "48", "4", "cmyk", 72 / 25.4, false, true},
        HeaderCase{rgb, "29", "17", "3", "srgb", 150 / 25.4, false, false}}) {
    SCOPED_TRACE(file.path.string());
    const ProgramRun run = RunProgram({MEPS_VIPSHEADER, "-a", file.path.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string header = "\n" + run.out;
    EXPECT_EQ(HeaderField(header, "width"), file.width);
    EXPECT_EQ(HeaderField(header, "height"), file.height);
    EXPECT_EQ(HeaderField(header, "bands"), file.bands);
    EXPECT_EQ(HeaderField(header, "interpretation"), file.interpretation);
    for (const char* axis : {"xres", "yres"}) {
      EXPECT_NEAR(std::stod("0" + HeaderField(header, axis)), file.resolution, 1e-4) << axis;
    }
    EXPECT_EQ(HeaderField(header, "vips-loader"), "mepsload");
    EXPECT_EQ(!HeaderField(header, "meps-clip-path").empty(), file.clip_path);
    EXPECT_EQ(!HeaderField(header, "icc-profile-data").empty(), file.profile);
  }
}

// The path in the picture's pixels, as meps_read_get_extras gives it.
TEST_F(VipsModuleTest, TheClippingPathIsTheLibrarysSvgPathData) {
  const Loaded loaded = FromFile(Example("duotone-clip-preview"));
  ASSERT_TRUE(loaded.image) << loaded.error;
  EXPECT_EQ(StringField(loaded.image.get(), "meps-clip-path"),
            "M 8 40 L 32 40 L 20 16 Z M 40 36 C 48 36 56 28 56 20 C 56 12 48 4 40 4 Z");
  // A shrunk picture is no longer the one the path was drawn on.
  const Loaded shrunk = Shrunk(Example("duotone-clip-preview"), 2);
  ASSERT_TRUE(shrunk.image) << shrunk.error;
  EXPECT_EQ(StringField(shrunk.image.get(), "meps-clip-path"), "");
}

// The CMYK picture carries the profile the library converts it with, so
// that libvips' own conversion to sRGB, with the black-point compensation
// meps convert uses, is close to meps convert's: libvips' sRGB profile is
// not Little CMS's.
TEST_F(VipsProgramTest, CmykCarriesGhostscriptsProfileAndBecomesSrgbLikeMepsConvert) {
  const Loaded loaded = FromFile(Example("cmyk"));
  ASSERT_TRUE(loaded.image) << loaded.error;
  const void* profile = nullptr;
  size_t size = 0;
  ASSERT_EQ(vips_image_get_blob(loaded.image.get(), VIPS_META_ICC_NAME, &profile, &size), 0);
  const std::string expected = ReadFile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(std::string(static_cast<const char*>(profile), size), expected);

  const fs::path srgb = folder / "srgb.v";
  const ProgramRun run =
      RunProgram({MEPS_VIPS, "icc_transform", Example("cmyk").string(), srgb.string(), "srgb",
                  "--embedded", "--black-point-compensation"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Loaded transformed = FromFile(srgb);
  ASSERT_TRUE(transformed.image) << transformed.error;
  std::string error;
  const std::vector<uint8_t> pixels = Pixels(transformed.image.get(), &error);
  const Netpbm converted = Converted(Example("cmyk"), folder / "expected.ppm");
  ASSERT_EQ(pixels.size(), converted.raster.size()) << error;
  int largest = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    largest = std::max(largest, std::abs(pixels[i] - converted.raster[i]));
  }
  EXPECT_LE(largest, 4);
}

TEST_F(VipsModuleTest, TakesNoOtherEps) {
  for (const auto& [name, bytes] : OtherEpsFiles()) {
    SCOPED_TRACE(name);
    const fs::path path = Write("other.eps", bytes);
    EXPECT_EQ(vips_foreign_find_load(path.c_str()), nullptr);
    vips_error_clear();
    EXPECT_FALSE(FromSource(bytes).image);
  }
}

// Also pixel data damaged inside, which only the decode finds.
TEST_F(VipsModuleTest, ADamagedFileGivesVipsErrorWithTheLibrarysWords) {
  std::vector<NamedBytes> files = DamagedFiles();
  std::string damaged_rows = epswriter::WriteEps(epswriter::Gradient(40, 30, 8, 3));
  damaged_rows.replace(damaged_rows.size() / 2, 40, std::string(40, 'z'));
  files.emplace_back("damaged rows", damaged_rows);
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const fs::path path = Write("damaged.eps", bytes);
    const std::string words = LibraryWords(path);
    ASSERT_FALSE(words.empty());
    // libvips 8.14's thread pool may lose the failure of a picture this
    // small on its way to the caller (a race mended in 8.15.5): one thread
    // here.
    const int threads = vips_concurrency_get();
    vips_concurrency_set(1);
    const Loaded loaded = FromFile(path);
    std::string error = loaded.error;
    if (loaded.image) {
      EXPECT_TRUE(Pixels(loaded.image.get(), &error).empty());
    }
    vips_concurrency_set(threads);
    EXPECT_NE(error.find("mepsload: " + words), std::string::npos) << error;
    if (!kProgramsRun) continue;
    for (const char* out : {"out.png", "out.v"}) {
      const ProgramRun run = RunProgram(
          {MEPS_VIPS, "copy", path.string(), (folder / out).string(), "--vips-concurrency=1"});
      EXPECT_NE(run.status, 0);
      EXPECT_NE(run.err.find("mepsload: " + words), std::string::npos) << run.err;
    }
    const ProgramRun thumb = RunProgram({MEPS_VIPSTHUMBNAIL, path.string(), "-o",
                                         (folder / "t.png").string(), "--vips-concurrency=1"});
    EXPECT_NE(thumb.status, 0);
    EXPECT_NE(thumb.err.find(words), std::string::npos) << thumb.err;
  }
}

// A picture of many strips, read in sequence as savers and vipsthumbnail
// read, on as many threads as libvips likes.
TEST_F(VipsProgramTest, ASequentialLoadOfDamagedPixelsFails) {
  std::string eps = epswriter::WriteEps(epswriter::Gradient(400, 300, 8, 3));
  eps.replace(eps.size() / 2, 40, std::string(40, 'z'));
  const fs::path path = Write("damaged.eps", eps);
  const std::string words = LibraryWords(path);
  ASSERT_FALSE(words.empty());
  for (const char* out : {"out.png", "out.v"}) {
    SCOPED_TRACE(out);
    const ProgramRun run = RunProgram(
        {MEPS_VIPS, "copy", path.string() + "[access=sequential]", (folder / out).string()});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("mepsload: " + words), std::string::npos) << run.err;
  }
}

}  // namespace

// libvips finds its modules once, at its start: VIPSHOME is named before.
int main(int argc, char** argv) {
  setenv("VIPSHOME", MEPS_VIPSHOME, 1);
  if (VIPS_INIT(argv[0]) != 0) return 1;
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  vips_shutdown();
  return result;
}
