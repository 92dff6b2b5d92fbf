// The loader as GTK programs meet it: through gdk-pixbuf's own calls and
// its thumbnailer, with a loaders cache that names the built module and a
// MIME database that knows the paint program's files. Pixels are checked
// against meps convert's.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "meps/read.h"
#include "testing/loader_testing.h"
#include "testing/netpbm.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct PixbufDeleter {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

// A call's pixbuf, or its error's words.
struct Loaded {
  Pixbuf pixbuf;
  std::string error;
  // Stays -1 when there was no error or when the error came from outside gdk-pixbuf's own domain,
  // so a match with a GDK_PIXBUF_ERROR code proves the domain too.
  int code = -1;
};

// Takes over both arguments: the caller's reference to the pixbuf passes to the result, and the
// error is freed once its words are copied.
Loaded Take(GdkPixbuf* pixbuf, GError* error) {
  Loaded loaded{Pixbuf(pixbuf), "", -1};
  if (error != nullptr) {
    loaded.error = error->message;
    loaded.code = error->domain == GDK_PIXBUF_ERROR ? error->code : -1;
    g_error_free(error);
  }
  return loaded;
}

Loaded FromFile(const fs::path& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  return Take(pixbuf, error);
}

// gdk-pixbuf keeps the picture's proportions here, so width and height are a box to fit into, and
// one side may come out smaller.
Loaded AtSize(const fs::path& path, int width, int height) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(path.c_str(), width, height, &error);
  return Take(pixbuf, error);
}

// The bytes fed to a loader in small pieces, as a program reading a
// stream does; mime_type null lets gdk-pixbuf choose the module.
Loaded Incrementally(const std::string& bytes, const char* mime_type = nullptr) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = mime_type != nullptr
                                ? gdk_pixbuf_loader_new_with_mime_type(mime_type, &error)
                                : gdk_pixbuf_loader_new();
  if (loader == nullptr) return Take(nullptr, error);
  constexpr std::size_t kPiece = 1000;
  bool written = true;
  for (std::size_t at = 0; at < bytes.size() && written; at += kPiece) {
    const auto* piece = reinterpret_cast<const guchar*>(bytes.data() + at);
    // The last piece is cut to what is left: 2500 bytes go as 1000, 1000 and 500. A failed write
    // sets the error and closes the loader itself, so the loop ends and the close below is passed
    // over.
    written = gdk_pixbuf_loader_write(loader, piece, std::min(kPiece, bytes.size() - at), &error);
  }
  // The module decodes only when the load is stopped, so the close is where the pixbuf comes into
  // being and where a decoding failure shows.
  if (written) written = gdk_pixbuf_loader_close(loader, &error);
  GdkPixbuf* pixbuf = written ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The pixbuf belongs to the loader; without a reference of our own it would go with the loader
  // on the next line.
  if (pixbuf != nullptr) g_object_ref(pixbuf);
  g_object_unref(loader);
  return Take(pixbuf, error);
}

// The assertions end only this helper, not the test that called it. Three channels are expected of
// every source, grey and CMYK included, since the loader asks for RGB unless the picture has
// alpha.
void ExpectSamePixels(const GdkPixbuf* pixbuf, const Netpbm& expected) {
  ASSERT_EQ(gdk_pixbuf_get_width(pixbuf), expected.width);
  ASSERT_EQ(gdk_pixbuf_get_height(pixbuf), expected.height);
  ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 3);
  ASSERT_FALSE(gdk_pixbuf_get_has_alpha(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const auto row_bytes = static_cast<std::size_t>(expected.width) * 3;
  for (int32_t y = 0; y < expected.height; ++y) {
    const auto row = static_cast<std::size_t>(y);
    // Rows are compared one by one because a pixbuf may pad them while the expected raster is
    // packed. A picture 37 pixels wide has 111 bytes of colour per row, which gdk-pixbuf rounds up
    // to a stride of 112. The padding is left out, as its content means nothing.
    ASSERT_TRUE(std::equal(pixels + row * stride, pixels + row * stride + row_bytes,
                           expected.raster.begin() + static_cast<std::ptrdiff_t>(row * row_bytes)))
        << "row " << y;
  }
}

struct FileCase {
  const char* name;
  epswriter::Image image;
  epswriter::Options options;
};

// One picture for each depth and colour layout, with the writer's options spread over them: a
// resolution on grey4, the ImageData route on grey8 and a duotone on rgb. The widths below 8 bits
// do not fill whole bytes, as 37 one-bit samples take four bytes and five bits, so a mistake at
// the end of a row shows.
std::vector<FileCase> DepthCases() {
  using epswriter::Gradient;
  epswriter::Options dpi150;
  dpi150.dpi = 150;
  epswriter::Options duotone;
  duotone.duotone = std::vector<uint8_t>(64, 7);
  epswriter::Options imageData;
  imageData.route = epswriter::Route::ImageData;
  return {
      {"bilevel", Gradient(37, 11, 1, 1), {}},
      {"grey2", Gradient(19, 7, 2, 1), {}},
      {"grey4", Gradient(21, 9, 4, 1), dpi150},
      {"grey8", Gradient(23, 13, 8, 1), imageData},
      {"rgb", Gradient(29, 17, 8, 3), duotone},
      {"cmyk", Gradient(15, 10, 8, 4), {}},
      {"cmyk_four_plane", Gradient(16, 9, 8, 4, true), {}},
  };
}

// GoogleTest builds a new fixture for each test, so each has a TempFolder object of its own.
class PixbufLoaderTest : public testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::string& bytes) {
    return folder.Write(name, bytes).path;
  }
  TempFolder folder;
};

TEST_F(PixbufLoaderTest, GivesMepsConvertsPixelsForTheExamplesFromFileAndIncrementally) {
  for (const char* name : {"bilevel", "cmyk", "duotone-clip-preview", "gradient", "grey4", "rgb"}) {
    SCOPED_TRACE(name);
    const fs::path path = fs::path(MEPS_EXAMPLES) / (std::string(name) + ".eps");
    const Netpbm expected = Converted(path, folder / "expected.ppm");
    const Loaded whole = FromFile(path);
    ASSERT_TRUE(whole.pixbuf) << whole.error;
    ExpectSamePixels(whole.pixbuf.get(), expected);
    // The same file again by the other way in: FromFile reaches the module's load from an open
    // file, while the pieces pass through begin, increment and stop.
    const Loaded pieces = Incrementally(ReadFile(path));
    ASSERT_TRUE(pieces.pixbuf) << pieces.error;
    ExpectSamePixels(pieces.pixbuf.get(), expected);
  }
}

TEST_F(PixbufLoaderTest, GivesMepsConvertsPixelsForEveryDepth) {
  for (const FileCase& file : DepthCases()) {
    SCOPED_TRACE(file.name);
    const fs::path path = Write("in.eps", epswriter::WriteEps(file.image, file.options));
    const Loaded loaded = FromFile(path);
    ASSERT_TRUE(loaded.pixbuf) << loaded.error;
    ExpectSamePixels(loaded.pixbuf.get(), Converted(path, folder / "expected.ppm"));
  }
}

TEST_F(PixbufLoaderTest, SetsTheResolutionOptions) {
  epswriter::Options options;
  options.dpi = 150;
  const fs::path path =
      Write("in.eps", epswriter::WriteEps(epswriter::Gradient(8, 6, 8, 3), options));
  const Loaded loaded = FromFile(path);
  ASSERT_TRUE(loaded.pixbuf) << loaded.error;
  // The library gives the resolution per kilometre, and the loader rounds it to whole dots per
  // inch. 150 dpi is about 5905512 per kilometre; times 0.0000254, plus 0.5 and cut to a whole
  // number, that is 150 again.
  EXPECT_STREQ(gdk_pixbuf_get_option(loaded.pixbuf.get(), "x-dpi"), "150");
  EXPECT_STREQ(gdk_pixbuf_get_option(loaded.pixbuf.get(), "y-dpi"), "150");
}

TEST_F(PixbufLoaderTest, ASmallerSizeIsTheFiltersResample) {
  const fs::path path = fs::path(MEPS_EXAMPLES) / "rgb.eps";
  // The example is 64 x 48, so 32 x 24 has the same proportions and reaches the filter unchanged.
  // Another shape would be adjusted first and would no longer match the converter's --resample
  // size.
  const Loaded loaded = AtSize(path, 32, 24);
  ASSERT_TRUE(loaded.pixbuf) << loaded.error;
  ExpectSamePixels(loaded.pixbuf.get(),
                   Converted(path, folder / "expected.ppm", {"--resample", "32x24"}));
}

// 4-bit grey is not resampled by the filter: the thumbnail, then gdk-pixbuf
// scales it to the size asked.
TEST_F(PixbufLoaderTest, ASizeTheFilterRefusesStillComesAtThatSize) {
  // The 1 x 1 case is below what the loader asks of the filter, which is at least 2 on each side,
  // so the last step down is left to gdk-pixbuf.
  for (const auto& [name, width, height] :
       {std::tuple{"grey4.eps", 16, 12}, {"bilevel.eps", 20, 9}, {"rgb.eps", 1, 1}}) {
    SCOPED_TRACE(name);
    const Loaded loaded = AtSize(fs::path(MEPS_EXAMPLES) / name, width, height);
    ASSERT_TRUE(loaded.pixbuf) << loaded.error;
    EXPECT_LE(gdk_pixbuf_get_width(loaded.pixbuf.get()), width);
    EXPECT_LE(gdk_pixbuf_get_height(loaded.pixbuf.get()), height);
    // Proportions are kept, so only one side has to reach the size asked; the other may fall short
    // of it.
    EXPECT_TRUE(gdk_pixbuf_get_width(loaded.pixbuf.get()) == width ||
                gdk_pixbuf_get_height(loaded.pixbuf.get()) == height);
  }
}

TEST_F(PixbufLoaderTest, FileInfoNamesTheLoaderAndTheSize) {
  gint width = 0;
  gint height = 0;
  const fs::path path = fs::path(MEPS_EXAMPLES) / "rgb.eps";
  // This call wants no pixels: it answers the size callback with 0 x 0, and ReadPicture then
  // succeeds without a pixbuf. The size comes from the plan alone. The format belongs to
  // gdk-pixbuf and is not freed, unlike the copy of its name.
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
  ASSERT_NE(format, nullptr);
  gchar* name = gdk_pixbuf_format_get_name(format);
  EXPECT_STREQ(name, "meps");
  g_free(name);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
}

TEST_F(PixbufLoaderTest, TheThumbnailerWritesAThumbnail) {
  const fs::path out = folder / "thumb.png";
  const fs::path in = fs::path(MEPS_EXAMPLES) / "gradient.eps";
  // The thumbnailer is a process of its own and finds the module through the environment that main
  // sets.
  const ProgramRun run =
      RunProgram({MEPS_PIXBUF_THUMBNAILER, "-s", "32", in.string(), out.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Loaded thumb = FromFile(out);
  ASSERT_TRUE(thumb.pixbuf) << thumb.error;
  // The size given with -s bounds the longer side, and the shorter one follows from the picture's
  // shape.
  EXPECT_EQ(
      std::max(gdk_pixbuf_get_width(thumb.pixbuf.get()), gdk_pixbuf_get_height(thumb.pixbuf.get())),
      32);
}

TEST_F(PixbufLoaderTest, ClaimsNoOtherEps) {
  for (const auto& [name, bytes] : OtherEpsFiles()) {
    SCOPED_TRACE(name);
    const fs::path path = Write("other.eps", bytes);
    // Null means that no installed loader recognised the file, by pattern or by MIME type.
    EXPECT_EQ(gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr), nullptr);
    EXPECT_FALSE(FromFile(path).pixbuf);
    // Even when an application names our type, the loader looks for itself.
    const Loaded forced = Incrementally(bytes, "image/x-mosaic-werk-eps");
    EXPECT_FALSE(forced.pixbuf);
    // The code tells a refusal by the loader's own sniff from a file it claimed and then failed to
    // decode.
    EXPECT_EQ(forced.code, GDK_PIXBUF_ERROR_UNKNOWN_TYPE) << forced.error;
  }
}

TEST_F(PixbufLoaderTest, ADamagedFileGivesTheLibrarysWords) {
  for (const auto& [name, bytes] : DamagedFiles()) {
    SCOPED_TRACE(name);
    const fs::path path = Write("damaged.eps", bytes);
    const std::string words = LibraryWords(path);
    // Every string contains the empty one, so without this the searches below would pass whatever
    // the error said.
    ASSERT_FALSE(words.empty());
    const Loaded whole = FromFile(path);
    EXPECT_FALSE(whole.pixbuf);
    // gdk-pixbuf puts the file's name before a file's failure.
    EXPECT_NE(whole.error.find(words), std::string::npos) << whole.error;
    const Loaded pieces = Incrementally(bytes);
    EXPECT_FALSE(pieces.pixbuf);
    // Bytes fed in pieces have no file name to put in front, so here the words must match exactly.
    EXPECT_EQ(pieces.error, words);
    // A size below the picture's own can lead ChooseRegion through its reduced requests before the
    // whole picture, and the failure must still end in the same words.
    const Loaded small = AtSize(path, 10, 10);
    EXPECT_FALSE(small.pixbuf);
    EXPECT_NE(small.error.find(words), std::string::npos) << small.error;
  }
}

}  // namespace

// gdk-pixbuf reads the module list, and GIO the MIME database, once: both
// are named before the first call.
int main(int argc, char** argv) {
  const std::string env = MEPS_PIXBUF_ENV;
  setenv("GDK_PIXBUF_MODULE_FILE", (env + "/loaders.cache").c_str(), 1);
  // The system's folder stays in the list after ours, so that types other than ours are still
  // known.
  setenv("XDG_DATA_DIRS", (env + "/share:/usr/share").c_str(), 1);
  // Keeps the user's own MIME database from changing which type a file is given.
  setenv("XDG_DATA_HOME", (env + "/share").c_str(), 1);
  // For the thumbnailer, which loads a sanitized module unsanitized.
  if (MEPS_SANITIZER_PRELOAD[0] != '\0') {
    // The dynamic linker reads this when a program starts, so it acts on the processes the tests
    // run and not on this one.
    setenv("LD_PRELOAD", MEPS_SANITIZER_PRELOAD, 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
