// Files of every depth and layout that the writer makes come back exactly
// as written.
#include <gtest/gtest.h>

#include "tests/eps_writer/eps_writer.h"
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
