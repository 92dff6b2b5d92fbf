// The interchange preview read out of the PostScript comments: samples
// count ink, rows come top first and are padded to whole bytes, and
// anything short of a whole preview is no preview.
#include "read/interchange_preview.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

namespace {

// The preview goes in straight after the header comments and before the first PostScript line, so
// it brings its own line ends. An empty string gives a file without a preview.
std::string Eps(const std::string& preview) {
  return "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 4 2\r\n%%EndComments\r\n" + preview +
         "0 0 moveto\r\n%%EOF\r\n";
}

// Locals are destroyed in reverse order, so the input goes before the folder its file lies in;
// keep dir declared first.
std::optional<meps::InterchangePreview> Read(const std::string& bytes) {
  const TempFolder dir;
  WriteFile(dir / "in.eps", bytes);
  const meps::EpsInput input(dir / "in.eps");
  return meps::ReadInterchangePreview(input);
}

// Two pointers in braces pick the vector's range constructor, since a pointer is no uint8_t. The
// copy takes whole rows of RowBytes.
std::vector<uint8_t> Pixels(const meps::Picture& picture) {
  return {picture.pixels.data(),
          picture.pixels.data() + picture.RowBytes() * static_cast<std::size_t>(picture.height)};
}

struct GoodCase {
  const char* name;
  std::string preview;
  int32_t width;
  int32_t height;
  // The depth in the file; the picture holds one byte a sample whatever this is.
  int32_t depth;
  std::vector<uint8_t> grey;  // rows top first
};

TEST(InterchangePreview, ReadsEveryDepthAsGrey) {
  // A sample v of depth d becomes 255 - v * 255 / (2^d - 1). A0 is 1010 0000: its first three bits
  // give 0, 255, 0 and the other five are padding. 1B is 00 01 10 11, hence 255, 170, 85, 0. In
  // the 8-bit case the two digits of the byte 00 stand on different lines.
  const GoodCase cases[] = {
      {"1 bit, 1 is black, each row padded",
       "%%BeginPreview: 3 2 1 2\r\n% A0\r\n% 40\r\n%%EndPreview\r\n",
       3,
       2,
       1,
       {0, 255, 0, 255, 0, 255}},
      {"2 bits", "%%BeginPreview: 4 1 2 1\r\n% 1B\r\n%%EndPreview\r\n", 4, 1, 2, {255, 170, 85, 0}},
      {"4 bits", "%%BeginPreview: 2 1 4 1\r\n% F0\r\n%%EndPreview\r\n", 2, 1, 4, {0, 255}},
      {"8 bits, rows split over lines, lower case, LF line ends",
       "%%BeginPreview: 2 2 8 3\n% ff 80\n% 0\n%0 40\n%%EndPreview\n",
       2,
       2,
       8,
       {0, 127, 255, 191}},
      {"no %%EndPreview once every row is there",
       "%%BeginPreview: 2 1 4 1\r\n% 0F\r\n",
       2,
       1,
       4,
       {255, 0}},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<meps::InterchangePreview> preview = Read(Eps(c.preview));
    // Ends the test here, as the lines below dereference the optional.
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(preview->depth, c.depth);
    const meps::Picture* picture = &preview->picture;
    EXPECT_EQ(picture->kind, meps::PixelKind::Grey);
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
    EXPECT_EQ(Pixels(*picture), c.grey);
  }
}

TEST(InterchangePreview, AnythingShortOfAWholePreviewIsNone) {
  // The depth case has all its data, 8 samples of 3 bits in the 3 bytes FFFFFF, so only the depth
  // can be the reason for refusing it.
  const struct {
    const char* name;
    // The whole file, so that the last case can push a complete preview beyond
    // kInterchangeSearchBytes.
    std::string bytes;
  } cases[] = {
      {"no preview", Eps("")},
      {"a row missing", Eps("%%BeginPreview: 8 2 1 2\r\n% FF\r\n%%EndPreview\r\n")},
      {"a digit that is no hex", Eps("%%BeginPreview: 8 1 1 1\r\n% FG\r\n%%EndPreview\r\n")},
      {"the data ended by PostScript", Eps("%%BeginPreview: 8 2 1 2\r\n% FF\r\n0 0 moveto\r\n")},
      {"a depth of 3 bits", Eps("%%BeginPreview: 8 1 3 1\r\n% FFFFFF\r\n%%EndPreview\r\n")},
      {"a width of 0", Eps("%%BeginPreview: 0 1 8 1\r\n% FF\r\n%%EndPreview\r\n")},
      {"a number too large for 32 bits", Eps("%%BeginPreview: 99999999999 1 8 1\r\n% FF\r\n")},
      {"three numbers", Eps("%%BeginPreview: 8 1 1\r\n% FF\r\n%%EndPreview\r\n")},
      // 65536 x 65536 bytes: refused before anything is allocated for it.
      {"more samples than allowed", Eps("%%BeginPreview: 65536 65536 8 65536\r\n% FF\r\n")},
      {"a header line that never ends", Eps("%%BeginPreview: 8 1 1 1")},
      {"past the first kilobytes", "%!PS-Adobe-3.0 EPSF-3.0\r\n" +
                                       std::string(meps::kInterchangeSearchBytes, '%') +
                                       "\r\n%%BeginPreview: 8 1 1 1\r\n% FF\r\n%%EndPreview\r\n"},
  };
  for (const auto& c : cases) EXPECT_FALSE(Read(c.bytes).has_value()) << c.name;
}

}  // namespace
