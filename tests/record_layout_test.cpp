#include <gtest/gtest.h>

#include "host/fltclipdata.h"
#include "tests/import_fixture.h"
#include "tests/record_layout_c.h"

// The offsets are checked at compile time in the header, in C and C++
// alike; here a record filled by C code carries its name, size, crop and
// callback to the filter, and the header fields come back where C reads
// them.
TEST(RecordLayout, AHostWrittenInCReadsTheHeaderAndTheRows) {
  const TempFolder folder;
  const TestFile file = folder.Write("c-host.eps", BmpFile(8, 6, 8, 1, CountingRows(8, 6)));
  const std::u16string name = file.Path16();
  const CImportResult result = ImportFromC(&FilterEntry, name.c_str(), file.Size(), {1, 1, 4, 3});
  EXPECT_EQ(result.headerResult, 1);
  EXPECT_EQ(result.width, 8);
  EXPECT_EQ(result.height, 6);
  EXPECT_EQ(result.bitsPerPixel, 8);
  EXPECT_EQ(result.paletteSize, 256u);
  EXPECT_EQ(result.importResult, 1);
  EXPECT_EQ(result.errorCode, 0u);
  EXPECT_EQ(result.rows, 3);  // the crop's edges are inclusive
  EXPECT_EQ(result.rowPixels, 4);
  EXPECT_EQ(result.rowBytes, 4);
  EXPECT_TRUE(result.released);
}
