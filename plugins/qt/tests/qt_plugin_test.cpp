// The plugin as Qt programs meet it: through QImageReader, with the
// plugin folder as Qt's only one.
#include <meps/read.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QPluginLoader>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eps_writer/eps_writer.h"
#include "qt_test_support.h"
#include "testing/netpbm.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The string gets the file's full length first, so that one read fills it; the stream is binary,
// so no byte is changed on the way.
std::string ReadBytes(const fs::path& path) {
  std::string bytes(fs::file_size(path), '\0');
  std::ifstream(path, std::ios::binary)
      .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Each call makes a fresh reader and runs setUp before read(), since a clip rect or scaled size
// counts only if set by then. A failed read or a format other than "eps" marks the test failed but
// does not stop it, so the caller may still be handed a null image.
QImage Read(const fs::path& path, const std::function<void(QImageReader&)>& setUp = {}) {
  QImageReader reader(QString::fromStdString(path.string()));
  if (setUp) setUp(reader);
  QImage image = reader.read();
  EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
  EXPECT_EQ(reader.format(), "eps");
  return image;
}

// One kind of picture and what the plugin must make of it. The format need not match the stored
// depth: 2-bit and 4-bit grey are both expected as Grayscale8, and CMYK as RGB888.
struct DepthCase {
  const char* name;
  int32_t sampleBits;
  int32_t channels;
  QImage::Format format;
  const char* suffix;    // what meps convert writes it as
  bool filterResamples;  // else Qt scales the whole picture
};

// Each test runs once per DepthCase on a picture 13 x 7. At that width the shallow rows end inside
// a byte: 13 one-bit samples take two bytes with 3 bits to spare, and 13 four-bit samples take
// seven with 4 to spare.
class DepthTest : public testing::TestWithParam<DepthCase> {
 protected:
  fs::path Write(const epswriter::Options& options = {}) {
    const DepthCase& depth = GetParam();
    return folder
        .Write("in.eps", epswriter::WriteEps(
                             epswriter::Gradient(13, 7, depth.sampleBits, depth.channels), options))
        .path;
  }
  // The suffix settles whether the tool's picture has one sample per pixel or three, and
  // ExpectSamePixels compares by that count.
  fs::path Out() const { return folder / (std::string("out.") + GetParam().suffix); }
  TempFolder folder;
};

TEST_P(DepthTest, GivesThePixelsAndFormatOfMepsConvert) {
  const fs::path path = Write();
  const QImage image = Read(path);
  EXPECT_EQ(image.format(), GetParam().format);
  ExpectSamePixels(image, Converted(path, Out()));
}

// A buffer has no file name, so the format has to be found from the bytes. QBuffer keeps a pointer
// to the array and the reader one to the buffer, so both are declared before the reader; the
// reader opens the buffer itself.
TEST_P(DepthTest, ReadsAnyDeviceAsItReadsAFile) {
  const fs::path path = Write();
  QByteArray bytes = QByteArray::fromStdString(ReadBytes(path));
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  const QImage image = reader.read();
  ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
  ExpectSamePixels(image, Converted(path, Out()));
}

// 13 x 7 to 6 x 4 does not keep the proportions, so the size must be taken exactly as asked.
TEST_P(DepthTest, ScaledSizeIsTheFilterResampleWhereItHasOne) {
  const fs::path path = Write();
  const QImage image = Read(path, [](QImageReader& reader) { reader.setScaledSize({6, 4}); });
  if (GetParam().filterResamples) {
    ExpectSamePixels(image, Converted(path, Out(), "--resample 6x4"));
  } else {
    // QImage's comparison covers size, format and pixels, so the plugin's fallback must match a
    // full read that is then scaled with these very arguments.
    EXPECT_EQ(image, Read(path).scaled(6, 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  }
}

// QRect takes a corner and a size, --crop two corners that both belong to the crop. From x 3, a
// width of 5 ends at column 3 + 5 - 1 = 7; from y 2, a height of 4 ends at row 5.
TEST_P(DepthTest, ClipRectIsTheFilterCrop) {
  const fs::path path = Write();
  const QImage image = Read(path, [](QImageReader& reader) { reader.setClipRect({3, 2, 5, 4}); });
  ExpectSamePixels(image, Converted(path, Out(), "--crop 3,2,7,5"));
}

// Nothing is decoded here: both answers must be there before read() is called.
TEST_P(DepthTest, SizeAndFormatBeforeReading) {
  QImageReader reader(QString::fromStdString(Write().string()));
  EXPECT_EQ(reader.size(), QSize(13, 7));
  EXPECT_EQ(reader.imageFormat(), GetParam().format);
}

// The last argument names each run after its case, so the names must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Depths, DepthTest,
    testing::Values(DepthCase{"Bilevel", 1, 1, QImage::Format_Mono, "pgm", true},
                    DepthCase{"Grey2", 2, 1, QImage::Format_Grayscale8, "pgm", false},
                    DepthCase{"Grey4", 4, 1, QImage::Format_Grayscale8, "pgm", false},
                    DepthCase{"Grey", 8, 1, QImage::Format_Grayscale8, "pgm", true},
                    DepthCase{"Rgb", 8, 3, QImage::Format_RGB888, "ppm", true},
                    DepthCase{"Cmyk", 8, 4, QImage::Format_RGB888, "ppm", true}),
    [](const testing::TestParamInfo<DepthCase>& depth) { return depth.param.name; });

TEST(QtPluginExamples, GiveThePixelsOfMepsConvert) {
  TempFolder folder;
  for (const char* name : {"bilevel", "cmyk", "duotone-clip-preview", "gradient", "grey4", "rgb"}) {
    SCOPED_TRACE(name);
    const fs::path path = fs::path(MEPS_EXAMPLES_DIR) / (std::string(name) + ".eps");
    const QImage image = Read(path);
    // The examples come without a table of formats, so the tool's output follows what the plugin
    // gave: one sample per pixel for bilevel and grey, three for the rest.
    const bool grey =
        image.format() == QImage::Format_Mono || image.format() == QImage::Format_Grayscale8;
    ExpectSamePixels(image, Converted(path, folder / (grey ? "out.pgm" : "out.ppm")));
  }
}

// The path's coordinates are the whole picture's: a part or another size
// of it goes without.
TEST(QtPluginExamples, ClippingPathIsSvgPathTextOfTheWholePicture) {
  const fs::path path = fs::path(MEPS_EXAMPLES_DIR) / "duotone-clip-preview.eps";
  const QImage image = Read(path);
  EXPECT_TRUE(image.text("ClipPath").startsWith("M ")) << image.text("ClipPath").toStdString();
  // A picture without a clipping path has no such text at all.
  EXPECT_TRUE(Read(fs::path(MEPS_EXAMPLES_DIR) / "rgb.eps").text("ClipPath").isEmpty());
  const auto clipped = [](QImageReader& reader) { reader.setClipRect({0, 0, 4, 4}); };
  const auto scaled = [](QImageReader& reader) { reader.setScaledSize({4, 4}); };
  EXPECT_TRUE(Read(path, clipped).text("ClipPath").isEmpty());
  EXPECT_TRUE(Read(path, scaled).text("ClipPath").isEmpty());
}

// The info starts as zeros, so if a call fails the caller sees a resolution of 0 and not a stray
// value.
meps_read_info LibraryInfo(const fs::path& path) {
  meps_read_ctx* ctx = meps_read_new();
  meps_read_info info{};
  EXPECT_EQ(meps_read_open_path(ctx, path.c_str()), MEPS_READ_OK);
  EXPECT_EQ(meps_read_get_info(ctx, &info), MEPS_READ_OK);
  meps_read_free(ctx);
  return info;
}

// Pixels per kilometre, as the file gives them, become pixels per metre.
TEST(QtPlugin, DotsPerMetreFromTheResolution) {
  TempFolder folder;
  epswriter::Options options;
  options.dpi = 300;
  const fs::path path =
      folder.Write("in.eps", epswriter::WriteEps(epswriter::Gradient(8, 4, 8, 1), options)).path;
  const meps_read_info info = LibraryInfo(path);
  // 300 dots per inch are 300 / 25.4 = 11.811024 per millimetre, or 11811024 per kilometre. The
  // margin of 2000 is 2 pixels per metre, about 0.05 dpi. The checks below use the library's own
  // figure, so they need no margin.
  ASSERT_NEAR(info.x_resolution, 11811024, 2000);
  const QImage image = Read(path);
  EXPECT_EQ(image.dotsPerMeterX(), qRound(info.x_resolution / 1000.0));
  EXPECT_EQ(image.dotsPerMeterY(), qRound(info.y_resolution / 1000.0));
}

// A size the filter does not resample to is still given, scaled by Qt.
TEST(QtPlugin, ScaledSizeBeyondTheFilterIsScaledByQt) {
  TempFolder folder;
  const fs::path path =
      folder.Write("in.eps", epswriter::WriteEps(epswriter::Gradient(8, 4, 8, 3))).path;
  // One size is larger than the picture's 8 x 4, the other a single pixel.
  for (const QSize size : {QSize(20, 10), QSize(1, 1)}) {
    const QImage image = Read(path, [&](QImageReader& reader) { reader.setScaledSize(size); });
    EXPECT_EQ(image.size(), size);
  }
}

// Qt scales the crop, as QImageReader orders the two.
TEST(QtPlugin, ClipRectThenScaledSize) {
  TempFolder folder;
  const fs::path path =
      folder.Write("in.eps", epswriter::WriteEps(epswriter::Gradient(13, 7, 8, 3))).path;
  // The 5 x 4 crop becomes 10 x 8, twice its size each way. Scaling first and cropping after would
  // give other pixels and another size.
  const QImage both = Read(path, [](QImageReader& reader) {
    reader.setClipRect({3, 2, 5, 4});
    reader.setScaledSize({10, 8});
  });
  const QImage crop = Read(path, [](QImageReader& reader) { reader.setClipRect({3, 2, 5, 4}); });
  EXPECT_EQ(both, crop.scaled(10, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// The filter crops to two columns and two rows or more; a narrower clip
// rect is cut from what it can give.
TEST(QtPlugin, ClipRectNarrowerThanTheFilterCrops) {
  const struct {
    QSize picture;
    QRect clip;
  } cases[] = {
      {{13, 7}, {5, 2, 1, 4}},   // one column
      {{13, 7}, {3, 6, 5, 1}},   // the bottom row
      {{13, 7}, {12, 0, 3, 3}},  // one column left within the picture
      {{1, 7}, {0, 2, 1, 3}},    // a picture one column wide
  };
  for (const auto& c : cases) {
    TempFolder folder;
    const fs::path path = folder
                              .Write("in.eps", epswriter::WriteEps(epswriter::Gradient(
                                                   c.picture.width(), c.picture.height(), 8, 3)))
                              .path;
    const QImage clipped = Read(path, [&](QImageReader& reader) { reader.setClipRect(c.clip); });
    // The clip is first cut to the picture, because QImage::copy fills whatever lies outside with
    // blank pixels. For {12, 0, 3, 3} in 13 x 7 this leaves {12, 0, 1, 3}, so the expected image
    // is one column wide, not three.
    EXPECT_EQ(clipped, Read(path).copy(c.clip & QRect({0, 0}, c.picture)))
        << c.clip.x() << "," << c.clip.y() << " " << c.clip.width() << " x " << c.clip.height();
  }
}

TEST(QtPlugin, AnotherProgramsEpsIsNotClaimed) {
  TempFolder folder;
  const fs::path path = folder
                            .Write("other.eps",
                                   "%!PS-Adobe-3.0 EPSF-3.0\n"
                                   "%%Creator: a drawing program\n"
                                   "%%BoundingBox: 0 0 10 10\n"
                                   "%%EndComments\n"
                                   "0 0 moveto 10 10 lineto stroke\n"
                                   "%%EOF\n")
                            .path;
  QImageReader reader(QString::fromStdString(path.string()));
  EXPECT_FALSE(reader.canRead());
  EXPECT_TRUE(reader.read().isNull());
  // This error means that no reader took the file, unlike the InvalidDataError of a file that is
  // claimed and then fails.
  EXPECT_EQ(reader.error(), QImageReader::UnsupportedFormatError);

  // The plugin itself judges by the content, whatever the suffix says.
  QPluginLoader loader(qEnvironmentVariable("QT_PLUGIN_PATH") + "/imageformats/eps_meps.so");
  // The cast gives null both when the library does not load and when its object is no image
  // plugin, so one check covers the two.
  auto* plugin = qobject_cast<QImageIOPlugin*>(loader.instance());
  ASSERT_NE(plugin, nullptr) << loader.errorString().toStdString();
  QFile other(QString::fromStdString(path.string()));
  ASSERT_TRUE(other.open(QIODevice::ReadOnly));
  // The format named is "eps", yet the content must still decide against it.
  EXPECT_FALSE(plugin->capabilities(&other, "eps") & QImageIOPlugin::CanRead);
  QFile ours(QString(MEPS_EXAMPLES_DIR) + "/rgb.eps");
  ASSERT_TRUE(ours.open(QIODevice::ReadOnly));
  EXPECT_TRUE(plugin->capabilities(&ours, "") & QImageIOPlugin::CanRead);
  // Looking at the content must leave the device where it was, or whoever reads it next would miss
  // the first bytes.
  EXPECT_EQ(ours.pos(), 0);
}

// The words are those libmeps-read gives for the same bytes.
std::string LibraryWords(const std::string& bytes) {
  meps_read_ctx* ctx = meps_read_new();
  meps_read_request request;
  meps_read_request_init(&request);
  meps_read_image image{};
  int status = meps_read_open_memory(ctx, bytes.data(), bytes.size());
  // Opening, planning and decoding each run only if the step before succeeded, so the message is
  // that of the first failure. The plan gives the buffer's size and row length that the decode
  // needs.
  if (status == MEPS_READ_OK) status = meps_read_plan(ctx, &request, &image);
  std::vector<uint8_t> pixels(status == MEPS_READ_OK ? image.size : 0);
  if (status == MEPS_READ_OK) {
    status = meps_read_decode(ctx, &request, pixels.data(), image.row_bytes, pixels.size());
  }
  // The words are copied into a string before the context is freed.
  std::string words = meps_read_message(ctx);
  meps_read_free(ctx);
  return words;
}

TEST(QtPlugin, ADamagedFileFailsWithTheLibrarysWords) {
  TempFolder folder;
  const std::string whole = epswriter::WriteEps(epswriter::Gradient(16, 16, 8, 3));
  // Six tenths of the bytes keep the start of the file, by which it is recognised, and lose the
  // end. So canRead() still says yes and the failure comes only from read().
  const std::string truncated = whole.substr(0, whole.size() * 6 / 10);
  const std::string words = LibraryWords(truncated);
  ASSERT_FALSE(words.empty());
  const fs::path path = folder.Write("cut.eps", truncated).path;
  QImageReader reader(QString::fromStdString(path.string()));
  EXPECT_TRUE(reader.canRead());
  EXPECT_TRUE(reader.read().isNull());
  EXPECT_EQ(reader.error(), QImageReader::InvalidDataError);
  // The library's words are looked for under the text key "Error"; errorString() gives Qt's own
  // general sentence.
  EXPECT_EQ(reader.text("Error").toStdString(), words);
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// An application's allocation limit holds for our pictures as for Qt's.
TEST(QtPlugin, APictureOverTheAllocationLimitIsRefused) {
  TempFolder folder;
  const fs::path path =
      folder.Write("in.eps", epswriter::WriteEps(epswriter::Gradient(1000, 600, 8, 3))).path;
  const int limit = QImageReader::allocationLimit();
  // The limit counts megabytes. At three bytes a pixel, 1000 x 600 needs 1,800,000 bytes, well
  // over one megabyte; the limit of 0 set further down means none.
  QImageReader::setAllocationLimit(1);
  QImageReader reader(QString::fromStdString(path.string()));
  EXPECT_TRUE(reader.read().isNull());
  EXPECT_NE(reader.text("Error").indexOf("1000 x 600"), -1) << reader.text("Error").toStdString();
  QImageReader::setAllocationLimit(0);
  EXPECT_EQ(Read(path).size(), QSize(1000, 600));
  // The limit belongs to the whole process, so it is put back for the tests that follow. The
  // checks above are EXPECTs, which do not leave the test early, so this line is reached even when
  // they fail.
  QImageReader::setAllocationLimit(limit);
}
#endif

}  // namespace

// Qt finds image plugins in QT_PLUGIN_PATH alone, not the system's, which
// may hold other EPS readers; no display is needed.
int main(int argc, char** argv) {
  // GoogleTest goes first and takes its own flags out of argv before Qt sees the rest.
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  // The variable's value is passed as a single path, so it must name one folder and not a list. It
  // is set before the tests run, as Qt looks for image plugins through these paths.
  QCoreApplication::setLibraryPaths({qEnvironmentVariable("QT_PLUGIN_PATH")});
  return RUN_ALL_TESTS();
}
