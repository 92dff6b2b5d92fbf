// Pictures in memory and in a mapped file past the limit: the same bytes,
// through copies and the conversion done in place.
#include "picture/pixel_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "picture/picture.h"
#include "support/errors.h"
#include "testing/temp_folder.h"

namespace {

using meps::Picture;
using meps::PixelKind;

// The limit for the test's scope, then the default again.
class MemoryLimit {
 public:
  MemoryLimit(std::size_t limit, const std::filesystem::path& folder,
              const std::string& setting = "") {
    meps::SetPictureMemory({limit, folder, setting});
  }
  ~MemoryLimit() { meps::SetPictureMemory({meps::DefaultMemoryLimit(), "/tmp", {}}); }
  MemoryLimit(const MemoryLimit&) = delete;
  MemoryLimit& operator=(const MemoryLimit&) = delete;
};

Picture Cmyk(int32_t width, int32_t height) {
  Picture picture(width, height, PixelKind::Cmyk);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = static_cast<uint8_t>(i * 29 + i / 4096);
  }
  return picture;
}

}  // namespace

TEST(PixelBuffer, NewBytesAreZeroWhereverTheyLive) {
  const TempFolder dir;
  for (const std::size_t limit : {std::size_t{1} << 30, std::size_t{100}}) {
    const MemoryLimit memory(limit, dir.Path());
    const meps::PixelBuffer buffer(5000);
    EXPECT_EQ(buffer.Mapped(), limit == 100);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 5000);
  }
  // The file is unlinked at once.
  EXPECT_TRUE(dir.Names().empty());
}

// The refusal points at the setting only where one set the folder: the
// Python package has none to offer.
TEST(PixelBuffer, AFolderThatTakesNoFileIsNamed) {
  const TempFolder dir;
  const std::filesystem::path missing = dir.Path() / "missing";
  for (const std::string setting : {"", "--memory"}) {
    const MemoryLimit memory(100, missing, setting);
    const std::string see = setting.empty() ? "" : " (see --memory)";
    try {
      const meps::PixelBuffer buffer(5000);
      ADD_FAILURE() << "no refusal";
    } catch (const meps::Failure& error) {
      EXPECT_EQ(std::string(error.what()), "cannot hold the picture's 5000 bytes in a file in " +
                                               missing.string() + see +
                                               ": No such file or directory");
    }
  }
}

// Widths whose rows end inside a page and on one; the mapped copy of a
// picture and the heap one convert alike, the same as into a new picture.
TEST(PixelBuffer, CmykBecomesRgbInPlace) {
  const TempFolder dir;
  for (const std::size_t limit : {std::size_t{1} << 30, std::size_t{1000}}) {
    const MemoryLimit memory(limit, dir.Path());
    for (const int32_t width : {1, 3, 1024, 1500}) {
      SCOPED_TRACE(std::to_string(width) + (limit == 1000 ? " mapped" : ""));
      Picture picture = Cmyk(width, 7);
      picture.xResolution = 11;
      const Picture expected = meps::Convert(picture, PixelKind::Rgb);
      Picture copy = picture;
      EXPECT_TRUE(copy.pixels == picture.pixels);
      EXPECT_EQ(copy.pixels.Mapped(), picture.pixels.size() > limit);
      const Picture converted = meps::Convert(std::move(copy), PixelKind::Rgb);
      EXPECT_EQ(converted.kind, PixelKind::Rgb);
      EXPECT_EQ(converted.xResolution, 11);
      EXPECT_EQ(converted.pixels.size(), expected.pixels.size());
      EXPECT_TRUE(converted.pixels == expected.pixels);
    }
  }
}
