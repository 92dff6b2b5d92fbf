// The plugin beside KDE's EPS plugin in one folder, as on a KDE desktop:
// our files are ours, whatever their name, and every other EPS file is
// still KDE's to read.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "eps_writer/eps_writer.h"
#include "qt_test_support.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

QImage Read(const fs::path& path, QByteArray* format = nullptr) {
  QImageReader reader(QString::fromStdString(path.string()));
  QImage image = reader.read();
  EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
  if (format != nullptr) *format = reader.format();
  return image;
}

TEST(BesideKimageformats, OurFilesAreReadByOursUnderAnyName) {
  TempFolder folder;
  const std::string eps = epswriter::WriteEps(epswriter::Gradient(13, 7, 8, 3));
  const Netpbm expected = Converted(folder.Write("in.eps", eps).path, folder / "out.ppm");
  for (const char* name :
       {"picture.eps", "picture.EPS", "picture.epsf", "picture", "picture.png"}) {
    SCOPED_TRACE(name);
    const QImage image = Read(folder.Write(name, eps).path);
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    ExpectSamePixels(image, expected);
  }
}

TEST(BesideKimageformats, AnotherProgramsEpsIsStillKdesToRead) {
  TempFolder folder;
  const fs::path path = folder
                            .Write("drawing.eps",
                                   "%!PS-Adobe-3.0 EPSF-3.0\n"
                                   "%%Creator: a drawing program\n"
                                   "%%BoundingBox: 0 0 20 10\n"
                                   "%%EndComments\n"
                                   "0 0 moveto 20 10 lineto stroke\n"
                                   "%%EOF\n")
                            .path;
  const QImage image = Read(path);
  EXPECT_EQ(image.size(), QSize(20, 10));
}

}  // namespace

// MEPS_BESIDE_KDE_FOLDER holds imageformats/ with both plugins, Qt's only one.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  QCoreApplication::setLibraryPaths({MEPS_BESIDE_KDE_FOLDER});
  return RUN_ALL_TESTS();
}
