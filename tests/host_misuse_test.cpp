// What a real host may get wrong, and the defined answer to each.
#include <gtest/gtest.h>

#include <cctype>

#include "eps_writer/eps_writer.h"
#include "testing/records.h"
#include "tests/import_fixture.h"

namespace {

// Seven pixels by five rows with one 8-bit sample each, so a row is 7 bytes, or 14 hex digits in
// the file.
const epswriter::Image kImage = epswriter::Gradient(7, 5, 8, 1);

std::string Written() {
  return epswriter::WriteEps(kImage);
}

}  // namespace

TEST(HostMisuse, ImportWithoutHeaderMessage) {
  // The depth comes from the record as the host left it: none yet.
  const TempFolder folder;
  const TestFile file = folder.Write("file.eps", Written());
  TestRecord record;
  record.UseName(file);
  RowCollector host;
  host.Attach(*record);
  EXPECT_EQ(FilterEntry(MsgImport, record.get()), 0);
  EXPECT_EQ(record->errorCode, static_cast<uint32_t>(errorUnsupported));
  // The import is refused before the start callback is reached, so the host never sees an image
  // begin.
  EXPECT_EQ(host.startCalls, 0);
  // Once the header was read, the same record imports.
  record->errorCode = 0;
  ASSERT_EQ(FilterEntry(MsgReadHeader, record.get()), 1);
  EXPECT_EQ(FilterEntry(MsgImport, record.get()), 1);
  EXPECT_EQ(RowsOf(host), ExpectedRows(kImage));
}

TEST(HostMisuse, TwoImportsAndTwoReleases) {
  const TempFolder folder;
  const TestFile file = folder.Write("file.eps", Written());
  TestRecord record;
  record.UseName(file);
  ASSERT_EQ(FilterEntry(MsgReadHeader, record.get()), 1);
  RowCollector host;
  host.Attach(*record);
  EXPECT_EQ(FilterEntry(MsgImport, record.get()), 1);
  EXPECT_EQ(FilterEntry(MsgImport, record.get()), 1);
  // The collector keeps its rows from one import to the next: 5 rows twice make 10. The first
  // import therefore leaves the record fit for another without a new header message.
  EXPECT_EQ(host.rows.size(), 10u);
  EXPECT_EQ(FilterEntry(MsgRelease, record.get()), 1);
  EXPECT_EQ(FilterEntry(MsgRelease, record.get()), 1);
  EXPECT_EQ(record->palette, nullptr);
}

TEST(HostMisuse, FileSizeThatDiffersFromTheFile) {
  const std::string text = Written();
  const TempFolder folder;
  const TestFile file = folder.Write("file.eps", text);
  // Inside the last of the five rows of 14 digits: after the 60th digit.
  std::size_t insideData = text.find("@cc load @BMP") + 14;
  // The search result plus 14 lies past the 13 characters of the keyword and one byte of its line
  // end. The loop then counts only hex digits, so line ends between rows do not matter, and it
  // stops one past the 60th digit. Since 60 = 4 * 14 + 4, the cut leaves four whole rows and two
  // bytes of the fifth.
  for (int digits = 0; digits < 60; ++insideData) digits += std::isxdigit(text[insideData]) ? 1 : 0;
  struct Case {
    const char* name;
    uint32_t fileSize;
    int32_t header, import;
    std::size_t rows;
  };
  // A size cut inside the pixel data shows only during the import: the header is read, four rows
  // reach the host, and then the import fails. Rows already delivered are not taken back.
  const Case cases[] = {
      {"larger: the bytes beyond read as 0", static_cast<uint32_t>(text.size()) + 100000, 1, 1, 5},
      {"smaller, inside the pixel data", static_cast<uint32_t>(insideData), 1, 0, 4},
      {"smaller, inside the header", 100, 0, 0, 0},
      {"zero", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TestRecord record;
    record.UseName(file);
    // Set after UseName so that the size under test is the one the filter sees.
    record->fileSize = c.fileSize;
    RowCollector host;
    host.Attach(*record);
    EXPECT_EQ(FilterEntry(MsgReadHeader, record.get()), c.header) << c.name;
    if (c.header == 0) continue;
    EXPECT_EQ(FilterEntry(MsgImport, record.get()), c.import) << c.name;
    EXPECT_EQ(host.rows.size(), c.rows) << c.name;
  }
}

TEST(HostMisuse, HandleAndNameNamingDifferentFiles) {
  const epswriter::Image other = epswriter::Gradient(3, 2, 8, 3);
  const TempFolder byHandleFolder;
  const TestFile byHandle = byHandleFolder.Write("byHandle.eps", epswriter::WriteEps(other));
  const TempFolder byNameFolder;
  const TestFile byName = byNameFolder.Write("byName.eps", Written());
  const HostHandle handle(byHandle);
  TestRecord record;
  record.UseName(byName);
  record->fileHandle = handle.get();
  record->fileSize = byHandle.Size();
  RowCollector host;
  host.Attach(*record);
  ASSERT_EQ(FilterEntry(MsgReadHeader, record.get()), 1);
  // The handle wins over the name: 3 is the width of the image behind the handle, while the named
  // file's image is 7 wide.
  EXPECT_EQ(record->width, 3);
  EXPECT_EQ(FilterEntry(MsgImport, record.get()), 1);
  EXPECT_EQ(RowsOf(host), ExpectedRows(other));
  EXPECT_TRUE(handle.IsOpen());
}

TEST(HostMisuse, CallbackMissingOrDeclining) {
  const TempFolder folder;
  const TestFile file = folder.Write("file.eps", Written());
  TestRecord record;
  record.UseName(file);
  // The header has to be read first; without a depth the import would fail with errorUnsupported
  // and the callback would not be what is tested.
  ASSERT_EQ(FilterEntry(MsgReadHeader, record.get()), 1);
  EXPECT_EQ(FilterEntry(MsgImport, record.get()), 0);  // no callback: nothing can start
  EXPECT_EQ(record->errorCode, 0u);
  RowCollector host;
  host.startAnswer = 0;
  host.Attach(*record);
  EXPECT_EQ(FilterEntry(MsgImport, record.get()), 0);
  EXPECT_TRUE(host.rows.empty());
  // A host that declines has not met a file error, so the import returns 0 but errorCode stays 0,
  // as it does with no callback.
  EXPECT_EQ(record->errorCode, 0u);
}
