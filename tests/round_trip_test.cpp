// Files of every depth and layout that the writer makes come back exactly
// as written.
#include <gtest/gtest.h>

#include "eps_writer/eps_writer.h"
#include "tests/import_fixture.h"

namespace {

using epswriter::LineEnd;
using epswriter::Route;

struct Kind {
  const char* name;
  int32_t width, height, sampleBits, channels;
  bool fourPlane;
};

const Kind kKinds[] = {
    {"1 bit", 13, 9, 1, 1, false},      {"1 bit, whole bytes", 16, 4, 1, 1, false},
    {"8-bit grey", 11, 7, 8, 1, false}, {"24-bit RGB", 9, 6, 8, 3, false},
    {"32-bit CMYK", 5, 5, 8, 4, false}, {"four-plane CMYK", 6, 5, 8, 4, true},
    {"2-bit grey", 11, 7, 2, 1, false}, {"4-bit grey", 9, 6, 4, 1, false},
};

struct Layout {
  const char* name;
  Route route;
  LineEnd lineEnd;
  int32_t digitsPerLine;
  bool lowerCase;
  bool blanks;
  bool note;
};

const Layout kLayouts[] = {
    {"@BMP, CR LF", Route::Bmp, LineEnd::CrLf, 64, false, false, false},
    {"@BMP, LF, one line a row", Route::Bmp, LineEnd::Lf, 0, false, false, false},
    {"@BMP, odd line width, lower case, blanks, note block", Route::Bmp, LineEnd::CrLf, 7, true,
     true, true},
    {"ImageData, CR LF", Route::ImageData, LineEnd::CrLf, 64, false, false, false},
    {"ImageData, CR, lower case", Route::ImageData, LineEnd::Cr, 30, true, false, false},
};

}  // namespace

TEST(RoundTrip, EveryDepthAndLayout) {
  for (const Kind& kind : kKinds) {
    for (const Layout& layout : kLayouts) {
      // Four planes exist on the @BMP route only. Lines end at CR alone for
      // the filter, so with LF line ends the "@rax" line runs on past the
      // "msimage" marker, as in files read before.
      if (kind.fourPlane && (layout.route == Route::ImageData || layout.lineEnd == LineEnd::Lf)) {
        continue;
      }
      const epswriter::Image image = epswriter::Gradient(kind.width, kind.height, kind.sampleBits,
                                                         kind.channels, kind.fourPlane);
      epswriter::Options options;
      options.route = layout.route;
      options.lineEnd = layout.lineEnd;
      options.hexDigitsPerLine = layout.digitsPerLine;
      options.lowerCaseHex = layout.lowerCase;
      options.blanksBetweenDigits = layout.blanks;
      options.noteBlock = layout.note;
      const ImportRun run = RunImport(epswriter::WriteEps(image, options));
      EXPECT_EQ(run.result, 1) << kind.name << ", " << layout.name;
      EXPECT_EQ(RowsOf(run.host), ExpectedRows(image)) << kind.name << ", " << layout.name;
    }
  }
}

TEST(RoundTrip, CropOfAWrittenFile) {
  const epswriter::Image image = epswriter::Gradient(40, 30, 8, 3);
  const ImportRun run = RunImport(epswriter::WriteEps(image), {5, 2, 14, 21});
  ASSERT_EQ(run.result, 1);
  const auto whole = ExpectedRows(image);
  ASSERT_EQ(run.host.rows.size(), 20u);
  // The crop's bottom row, rectangle row 21, is data row 30 - 1 - 21 = 8.
  for (std::size_t i = 0; i < run.host.rows.size(); ++i) {
    const std::vector<uint8_t>& source = whole[8 + i];
    EXPECT_EQ(run.host.rows[i].data, std::vector<uint8_t>(source.begin() + 15, source.begin() + 45))
        << i;
  }
}

// Below a byte a pixel the crop starts at the byte that holds its left edge
// (leftBits / 8 bytes are skipped) and no bits are shifted: a crop whose
// left edge begins a byte is exact, and one that does not starts at that
// byte's first pixel. The tool widens its crops to the byte for this.
TEST(RoundTrip, CropOfSubBytePixelsStartsAtTheByteOfItsLeftEdge) {
  const struct {
    int32_t sampleBits;
    int32_t left;
    std::size_t firstByte;
  } cases[] = {{4, 4, 2}, {4, 5, 2}, {2, 8, 2}, {2, 11, 2}};
  for (const auto& c : cases) {
    const epswriter::Image image = epswriter::Gradient(20, 6, c.sampleBits, 1);
    const ImportRun run = RunImport(epswriter::WriteEps(image), {c.left, 1, 15, 4});
    ASSERT_EQ(run.result, 1);
    const auto whole = ExpectedRows(image);
    ASSERT_EQ(run.host.rows.size(), 4u);
    const auto bytes = static_cast<std::size_t>((c.sampleBits * (16 - c.left) + 7) / 8);
    for (std::size_t i = 0; i < run.host.rows.size(); ++i) {
      const std::vector<uint8_t>& source = whole[1 + i];
      const auto from = source.begin() + static_cast<std::ptrdiff_t>(c.firstByte);
      EXPECT_EQ(run.host.rows[i].data,
                std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(bytes)))
          << c.sampleBits << " bits from column " << c.left << ", row " << i;
    }
  }
}
