// Message 1 end to end: preparation, decoding and delivery of the plain and
// cropped import, through the entry point on written files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/filter_objects.h"
#include "import/row_geometry.h"
#include "testing/records.h"
#include "tests/import_fixture.h"

namespace {

// Prepare's results, which only the filter object sees.
class PreparedFilter : public CMEPSFilter {
 public:
  using CMEPSFilter::CMEPSFilter;
  // These values mean something only once Prepare has returned 1 on this object.
  int32_t CropWidth() const { return m_plan.m_cropWidth; }
  int32_t CropHeight() const { return m_plan.m_cropHeight; }
  int32_t CropLeft() const { return m_plan.m_cropLeft; }
  // Image rows under the crop's bottom edge. The data starts with the bottom row, so these come
  // before the crop's first row in the file.
  int32_t RowsBelow() const { return m_plan.m_rowsBelow; }
};

}  // namespace

TEST(Prepare, CropRectangles) {
  struct Case {
    int32_t width, height;
    RECT cropRect;
    int32_t cropWidth, cropHeight, cropLeft, rowsBelow;
  };
  // Crop edges are inclusive and clipped to the image. For {10, 20, 29, 59} in 100 by 100, the
  // width is 29 - 10 + 1 = 20, the height 59 - 20 + 1 = 40 and the rows below 99 - 59 = 40. An
  // empty crop rectangle means the whole image, but a crop that leaves no overlap gives one pixel
  // at the top left, with height - 1 rows below it.
  const Case cases[] = {
      {100, 80, {0, 0, 0, 0}, 100, 80, 0, 0},
      {100, 100, {10, 20, 29, 59}, 20, 40, 10, 40},
      {100, 100, {90, 90, 200, 200}, 10, 10, 90, 0},
      {100, 100, {50, 10, 20, 60}, 100, 100, 0, 0},   // left above right: empty, whole image
      {100, 100, {99, 0, 150, 50}, 1, 1, 0, 99},      // one column of overlap: one pixel
      {100, 100, {300, 300, 400, 400}, 1, 1, 0, 99},  // no overlap at all
      {100, 1, {0, 0, 50, 50}, 1, 1, 0, 0},           // the image rectangle itself is empty
      {100, 1, {0, 0, 0, 0}, 100, 1, 0, 0},
      {1, 100, {0, 10, 50, 20}, 1, 1, 0, 99},
  };
  for (const Case& c : cases) {
    const TempFolder folder;
    const TestFile file =
        folder.Write("file.eps", BmpFile(c.width, c.height, 8, 1, CountingRows(c.width, c.height)));
    TestRecord record;
    record.UseName(file);
    // The record needs a successful header read before its crop is set and the filter is built on
    // it.
    ASSERT_EQ(FilterEntry(MsgReadHeader, record.get()), 1);
    record->cropRect = c.cropRect;
    RowCollector host;
    host.Attach(*record);
    PreparedFilter filter(*record);
    // Called directly instead of through an import message, so that the plan can still be read
    // from the filter afterwards.
    ASSERT_EQ(filter.Prepare(), 1);
    EXPECT_EQ(filter.CropWidth(), c.cropWidth) << c.cropRect.left << "," << c.cropRect.top;
    EXPECT_EQ(filter.CropHeight(), c.cropHeight) << c.cropRect.left << "," << c.cropRect.top;
    EXPECT_EQ(filter.CropLeft(), c.cropLeft) << c.cropRect.left << "," << c.cropRect.top;
    EXPECT_EQ(filter.RowsBelow(), c.rowsBelow) << c.cropRect.left << "," << c.cropRect.top;
  }
}

TEST(Prepare, RowBytesBySinglePrecisionRule) {
  struct Case {
    int32_t bits, pixels, bytes;
  };
  // Bits times pixels, rounded up to whole bytes: 4 bits by 3 pixels is 12 bits, so 2 bytes, and 1
  // bit by 10 pixels also takes 2. No pixels take no bytes.
  const Case cases[] = {{1, 10, 2}, {1, 16, 2}, {8, 7, 7}, {24, 5, 15}, {32, 3, 12},
                        {1, 0, 0},  {24, 0, 0}, {8, 1, 1}, {4, 3, 2}};
  for (const Case& c : cases) EXPECT_EQ(RowBytes(c.bits, c.pixels), c.bytes) << c.bits;
  // Exact up to the longest row an import accepts.
  for (int64_t bits = 0; bits <= kMaxRowBits; bits += bits < 100000 ? 1 : 997) {
    // A float holds every integer up to 2^24 exactly and dividing by 8 keeps it exact, so the
    // result must equal the integer formula. Trying each length below 100000 covers all remainders
    // of 8; the wider steps after that keep the loop short.
    ASSERT_EQ(RowBytes(1, static_cast<int32_t>(bits)), (bits + 7) / 8) << bits;
  }
  // The steps of 997 can pass over the limit itself, so it gets its own check.
  ASSERT_EQ(RowBytes(1, static_cast<int32_t>(kMaxRowBits)), kMaxRowBits / 8);
}

TEST(Prepare, StartCallAndRefusals) {
  const std::string image = BmpFile(4, 4, 8, 1, CountingRows(4, 4));
  const ImportRun accepted = RunImport(image);
  EXPECT_EQ(accepted.result, 1);
  EXPECT_EQ(accepted.host.startCalls, 1);
  EXPECT_TRUE(accepted.host.startArgumentsWereZero);
  EXPECT_TRUE(accepted.host.startGotTheRecord);

  // A host that answers 0 to the start call ends the import with result 0 but no error code, which
  // tells its own choice apart from a file that is turned down.
  const ImportRun declined = RunImport(image, {0, 0, 0, 0}, 0, 0);
  EXPECT_EQ(declined.result, 0);
  EXPECT_EQ(declined.errorCode, 0u);
  EXPECT_TRUE(declined.host.rows.empty());
  // Only the lowest byte of the answer counts.
  EXPECT_EQ(RunImport(image, {0, 0, 0, 0}, 0, 0x00).host.rows.size(), 0u);

  struct Refused {
    const char* name;
    std::string text;
  };
  // Every entry must be turned down before the start call, so the data can be far too short for
  // the stated size. A width of 1 << 22 at 8 bits makes 2^25 bits, twice the limit. The last two
  // carry the planar definition line with 3 and 1 channels instead of 4.
  const Refused refused[] = {
      {"negative width", BmpFile(-4, 4, 8, 1, "00")},
      {"negative height", BmpFile(4, -4, 8, 1, "00")},
      {"rows of more than 2^24 bits", BmpFile(1 << 22, 1, 8, 1, "00")},
      {"rows of no bits", BmpFile(0, 100000, 8, 1, "")},
      {"negative depth", BmpFile(4, 4, -8, 1, "00")},
      {"four planes at 24 bits", BmpFile(2, 1, 8, 3, "000000000000", true)},
      {"four planes at 8 bits", BmpFile(2, 1, 8, 1, "00000000", true)},
  };
  for (const Refused& r : refused) {
    // RunImport also returns result 0 when the header read fails, so these checks hold whichever
    // of the two messages turns the file down.
    const ImportRun import = RunImport(r.text);
    EXPECT_EQ(import.result, 0) << r.name;
    EXPECT_EQ(import.errorCode, static_cast<uint32_t>(errorUnsupported)) << r.name;
    EXPECT_EQ(import.host.startCalls, 0) << r.name;
  }
}

TEST(Prepare, HeaderFailureMeansNoStartCall) {
  TestRecord record;
  const TempFolder folder;
  const TestFile file = folder.Write("file.eps", "%!PS-Adobe-3.0\r\nnot the paint program's\r\n");
  record.UseName(file);
  RowCollector host;
  host.Attach(*record);
  // No header message was sent before this one, so the import has to find the bad header by itself
  // and report it in the record.
  EXPECT_EQ(FilterEntry(MsgImport, record.get()), 0);
  EXPECT_EQ(host.startCalls, 0);
  EXPECT_EQ(record->errorCode, static_cast<uint32_t>(errorNotMosaicWerk));
}

TEST(ReadRow, DecodingCases) {
  struct Case {
    const char* name;
    std::string text;
    RECT cropRect;
    std::vector<std::vector<uint8_t>> rows;
  };
  // Hex digits pair up across any blanks and line ends, in either case. Cropped 1-bit rows are
  // shifted so that the first wanted column becomes the top bit: for column 5 of 0F F5, (0x0F << 5
  // | 0xF5 >> 3) & 0xFF = 0xFE. Column 9 starts in the last byte, so 0xF5 << 1 gives 0xEA with
  // zero shifted in. Bits beyond the crop's width are not masked off, which is why 0x3F stays 0x3F
  // in a row of 10 columns.
  const Case cases[] = {
      {"digits split by line ends, blanks and tabs",
       BmpFile(3, 1, 8, 1, "a\r\nB A\tb\r\n 0\r\n1"),
       {0, 0, 0, 0},
       {Bytes({0xAB, 0xAB, 0x01})}},
      {"1 bit, width 16, columns 3 to 10",
       BmpFile(16, 2, 1, 1, "B4A5 FFFF"),
       {3, 0, 10, 1},
       {Bytes({0xA5}), Bytes({0xFF})}},  // (0xB4 << 3 | 0xA5 >> 5) & 0xFF = 0xA5
      {"1 bit, width 20, columns 0 to 9: the third byte is passed over",
       BmpFile(20, 2, 1, 1, "12 3F FF 45 67 89"),
       {0, 0, 9, 1},
       {Bytes({0x12, 0x3F}), Bytes({0x45, 0x67})}},
      {"1 bit, width 10, no crop: the fill bits as written",
       BmpFile(10, 1, 1, 1, "FF 3F"),
       {0, 0, 0, 0},
       {Bytes({0xFF, 0x3F})}},
      {"1 bit, width 12, columns 5 to 8: bits from the next byte",
       BmpFile(12, 2, 1, 1, "0F F5 0F F5"),
       {5, 0, 8, 1},
       {Bytes({0xFE}), Bytes({0xFE})}},
      {"1 bit, width 12, columns 9 to 11: no byte beyond the row",
       BmpFile(12, 2, 1, 1, "0F F5 0F F5"),
       {9, 0, 11, 1},
       {Bytes({0xEA}), Bytes({0xEA})}},
      {"8 bits, width 10, columns 4 to 6",
       BmpFile(10, 2, 8, 1, "00010203040506070809 10111213141516171819"),
       {4, 0, 6, 1},
       {Bytes({0x04, 0x05, 0x06}), Bytes({0x14, 0x15, 0x16})}},
      {"24 bits: blue, green, red",
       BmpFile(2, 1, 8, 3, "FF8000 010203"),
       {0, 0, 0, 0},
       {Bytes({0x00, 0x80, 0xFF, 0x03, 0x02, 0x01})}},
      {"four planes",
       BmpFile(2, 1, 8, 4, "0102 0304 0506 0708", true),
       {0, 0, 0, 0},
       {Bytes({1, 3, 5, 7, 2, 4, 6, 8})}},
      {"four planes, cropped",
       BmpFile(3, 2, 8, 4, "010203 040506 070809 0A0B0C 111213 141516 171819 1A1B1C", true),
       {1, 0, 2, 1},
       {Bytes({2, 5, 8, 11, 3, 6, 9, 12}),
        Bytes({0x12, 0x15, 0x18, 0x1B, 0x13, 0x16, 0x19, 0x1C})}},
  };
  for (const Case& c : cases) {
    const ImportRun import = RunImport(c.text, c.cropRect);
    EXPECT_EQ(import.result, 1) << c.name;
    // Has to stop the test on a mismatch, since the loop below indexes the delivered rows by the
    // expected count.
    ASSERT_EQ(import.host.rows.size(), c.rows.size()) << c.name;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(import.host.rows[i].data, c.rows[i]) << c.name << ", row " << i;
    }
  }
}

TEST(ReadRow, DataEndingEarlyStopsTheImport) {
  struct Case {
    const char* name;
    std::string text;
    RECT cropRect;
    std::size_t rowsDelivered;
  };
  // Only rows whose data is complete are delivered. "12 3" fills one row of one byte, and the lone
  // 3 does not make a second. At width 2 a four-plane row takes 8 bytes, so a second row with 7 of
  // them or just 1 is not delivered, and a height of 2000000000 adds no rows.
  const Case cases[] = {
      {"two rows missing", BmpFile(4, 5, 8, 1, CountingRows(4, 3)), {0, 0, 0, 0}, 3},
      {"a high digit alone at the end", BmpFile(1, 2, 8, 1, "12 3"), {0, 0, 0, 0}, 1},
      {"four planes: rows past the end are none, whatever the header claims",
       BmpFile(2, 2000000000, 8, 4, "0102 0304 0506 0708", true),
       {0, 0, 0, 0},
       1},
      {"four planes cut short inside a crop",
       BmpFile(3, 1, 8, 4, "010203 040506 07", true),
       {0, 0, 1, 1},
       0},
      // A row whose planes run out fails whether or not the crop spans it.
      {"four planes ending inside the last channel",
       BmpFile(2, 2, 8, 4, "0102 0304 0506 0708 1112 1314 1516 17", true),
       {0, 0, 0, 0},
       1},
      {"four planes ending inside the first channel",
       BmpFile(2, 2, 8, 4, "0102 0304 0506 0708 11", true),
       {0, 0, 0, 0},
       1},
  };
  for (const Case& c : cases) {
    const ImportRun import = RunImport(c.text, c.cropRect);
    EXPECT_EQ(import.result, 0) << c.name;
    // Running out of data sets no error code; the host learns of it from the result alone, after
    // it may already have received rows.
    EXPECT_EQ(import.errorCode, 0u) << c.name;
    EXPECT_EQ(import.host.rows.size(), c.rowsDelivered) << c.name;
  }
}

TEST(RowDelivery, IndicesPercentagesAndArguments) {
  struct Case {
    int32_t height;
    std::vector<int32_t> percents;
  };
  // The percentage is 100 * index / height, rounded to nearest, and is taken before the row counts
  // as done: 2 of 3 gives 66.7, so 67, while the last of 4 rows reports 75.
  const Case cases[] = {{4, {0, 25, 50, 75}}, {3, {0, 33, 67}}, {1, {0}}};
  for (const Case& c : cases) {
    const ImportRun import = RunImport(BmpFile(5, c.height, 8, 1, CountingRows(5, c.height)));
    ASSERT_EQ(import.result, 1);
    ASSERT_EQ(import.host.rows.size(), c.percents.size());
    for (std::size_t i = 0; i < c.percents.size(); ++i) {
      const DeliveredRow& row = import.host.rows[i];
      EXPECT_EQ(row.index, static_cast<int32_t>(i));
      EXPECT_EQ(row.percent, c.percents[i]);
      EXPECT_EQ(row.zero, 0);
      EXPECT_EQ(row.one, 1);
      EXPECT_EQ(row.pixels, 5);
      EXPECT_EQ(row.bytes, 5);
      // Column 0 of a counting row is 7 times its row number, so this also proves that rows arrive
      // in file order.
      EXPECT_EQ(row.data[0], (7 * i) & 255);  // index 0 is the first data row
    }
  }
  // Only a tall image reaches 100: row 199 of 200 is 99.5 and rounds up, while row 198 is exactly
  // 99.
  const ImportRun tall = RunImport(BmpFile(1, 200, 8, 1, CountingRows(1, 200)));
  ASSERT_EQ(tall.host.rows.size(), 200u);
  EXPECT_EQ(tall.host.rows.back().percent, 100);
  EXPECT_EQ(tall.host.rows[198].percent, 99);
}

TEST(RowDelivery, HostAnsweringNoStillGetsEveryRow) {
  const TempFolder folder;
  const TestFile file = folder.Write("file.eps", BmpFile(2, 6, 8, 1, CountingRows(2, 6)));
  TestRecord record;
  record.UseName(file);
  ASSERT_EQ(FilterEntry(MsgReadHeader, record.get()), 1);
  RowCollector host;
  // A no to a row call is ignored, unlike a no to the start call, so the import still succeeds and
  // delivers all six rows.
  host.rowAnswer = 0;
  host.Attach(*record);
  EXPECT_EQ(FilterEntry(MsgImport, record.get()), 1);
  EXPECT_EQ(host.rows.size(), 6u);
}

TEST(RowDelivery, RowsBeforeTheCropAreSkipped) {
  // 8 bits, 100 wide, 40 rows below the crop: 40 rows of 200 digits, the
  // line breaks between them not counted.
  const ImportRun eight =
      RunImport(BmpFile(100, 100, 8, 1, CountingRows(100, 100)), {10, 20, 29, 59});
  ASSERT_EQ(eight.host.rows.size(), 40u);
  // Column 10 of data row 40: 10 + 280 = 290, which wraps to 34. Skipping one digit too many or
  // too few would change this byte.
  EXPECT_EQ(eight.host.rows[0].data[0], (10 + 7 * 40) & 255);
  // The far corner of the crop, column 29 of data row 79: 29 + 553 = 582, which wraps to 70.
  EXPECT_EQ(eight.host.rows[39].data[19], (29 + 7 * 79) & 255);
  // 1 bit, 10 wide, 3 rows below: 12 digits.
  const ImportRun bilevel =
      RunImport(BmpFile(10, 5, 1, 1, "0000\r\n1111\r\n2222\r\n3333\r\n4444"), {0, 0, 7, 1});
  // Bottom edge 1 in 5 rows leaves 5 - 1 - 1 = 3 rows to skip. Each has 10 bits, so 2 bytes or 4
  // digits, and the crop begins at 3333.
  ASSERT_EQ(bilevel.host.rows.size(), 2u);
  EXPECT_EQ(bilevel.host.rows[0].data, Bytes({0x33}));
  // Whatever stands between the skipped digits, the crop's first row is
  // the one a whole import decodes there.
  for (const char* data : {"0 102\r\n0304\r\n0506", "0\t1 0 2\r\n03\r\n04\r\n0506",
                           "01%02\r\n0304\r\n0506", "0102 \f0304 0506"}) {
    // One row of two bytes lies below the crop, so exactly four digits must be skipped. Blanks,
    // tabs, line ends, a percent sign and a form feed must not count among them.
    const ImportRun spaced = RunImport(BmpFile(2, 3, 8, 1, data), {0, 0, 1, 1});
    ASSERT_EQ(spaced.host.rows.size(), 2u) << data;
    EXPECT_EQ(spaced.host.rows[0].data, Bytes({0x03, 0x04})) << data;
    EXPECT_EQ(spaced.host.rows[1].data, Bytes({0x05, 0x06})) << data;
  }
}

TEST(RowDelivery, ZeroHeightDeliversNothing) {
  // Unlike a negative height, zero is not refused: the import succeeds with nothing to deliver.
  const ImportRun import = RunImport(BmpFile(4, 0, 8, 1, ""));
  EXPECT_EQ(import.result, 1);
  EXPECT_TRUE(import.host.rows.empty());
}

// A four-plane header read for another record leaves nothing for the
// import of this one.
TEST(RowDelivery, HandleStaysOpenAndFourPlaneFlagIsCleared) {
  const TempFolder planarFolder;
  const TestFile planar =
      planarFolder.Write("planar.eps", BmpFile(1, 1, 8, 4, "01 02 03 04", true));
  const TempFolder plainFolder;
  const TestFile plain = plainFolder.Write("plain.eps", BmpFile(1, 1, 8, 1, "05"));
  const HostHandle handle(plain);
  TestRecord first;
  first.UseName(planar);
  // This header is read only for its effect on what follows. If its four-plane state survived, the
  // single byte of the plain file would be too short for a row and the import would fail.
  ASSERT_EQ(FilterEntry(MsgReadHeader, first.get()), 1);
  TestRecord second;
  // The second record gets its file as an open handle and a size instead of a name.
  second->fileHandle = handle.get();
  second->fileSize = plain.Size();
  ASSERT_EQ(FilterEntry(MsgReadHeader, second.get()), 1);
  RowCollector host;
  host.Attach(*second);
  EXPECT_EQ(FilterEntry(MsgImport, second.get()), 1);
  ASSERT_EQ(host.rows.size(), 1u);
  EXPECT_EQ(host.rows[0].data, Bytes({0x05}));
  // The handle belongs to the host, so neither message may close it.
  EXPECT_TRUE(handle.IsOpen());
}

namespace {

// A host that keeps each row through the collector's callback and then
// writes over the buffer it was lent.
FLTROWCALLBACK g_keep = nullptr;

uint8_t KeepAndScribble(void* data, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                        int32_t f, uint64_t context) {
  // The collector must see the row first; in the other order it would record the 0xEE bytes.
  const uint8_t answer = g_keep(data, a, b, c, d, e, f, context);
  // The write covers e bytes, the whole lent row, so that any byte reused for a later row would
  // show up as 0xEE.
  if (c == 1) std::memset(data, 0xEE, static_cast<std::size_t>(e));
  return answer;
}

}  // namespace

// Rows are the file's whatever the host did to the buffer of the row before,
// also where the data ends inside a four-plane row and the rest reads as 0.
TEST(RowDelivery, HostWritingToTheRowChangesNoLaterRow) {
  // Each case takes a different path from digits to row: whole bytes, shifted bits, swapped
  // colours and interleaved planes. All have at least two rows, because damage can only show in a
  // row after the first.
  const struct {
    const char* name;
    std::string text;
    RECT cropRect;
  } cases[] = {
      {"8 bits", BmpFile(4, 3, 8, 1, CountingRows(4, 3)), {0, 0, 0, 0}},
      {"1 bit, cropped off the byte grid", BmpFile(16, 2, 1, 1, "B5F0 0F3C"), {3, 0, 10, 1}},
      {"24 bits", BmpFile(2, 2, 8, 3, "FF8000 010203 040506 0708090A0B0C"), {0, 0, 0, 0}},
      {"four planes",
       BmpFile(2, 2, 8, 4, "0102 0304 0506 0708 1112 1314 1516 1718", true),
       {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // The same file and crop with a host that leaves the buffer alone gives the rows to compare
    // with.
    const ImportRun plain = RunImport(c.text, c.cropRect);
    const TempFolder folder;
    const TestFile file = folder.Write("file.eps", c.text);
    TestRecord record;
    record.UseName(file);
    ASSERT_EQ(FilterEntry(MsgReadHeader, record.get()), 1) << c.name;
    RowCollector host;
    host.Attach(*record);
    // Attach has to come first, since it sets the callback that is saved here and then replaced.
    // KeepAndScribble calls through this pointer, so it must be set before the import.
    g_keep = record->rowCallback;
    record->rowCallback = &KeepAndScribble;
    record->cropRect = c.cropRect;
    EXPECT_EQ(FilterEntry(MsgImport, record.get()), plain.result) << c.name;
    EXPECT_EQ(RowsOf(host), RowsOf(plain.host)) << c.name;
    // Guards the comparison above, which would prove nothing if fewer than two rows had arrived.
    EXPECT_GE(host.rows.size(), 2u) << c.name;
  }
}
