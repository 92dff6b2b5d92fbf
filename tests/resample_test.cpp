// The resampled import through the entry point: the whole image reduced to
// the size of the record's cropRect.
#include <gtest/gtest.h>

#include "eps_writer/eps_writer.h"
#include "tests/import_fixture.h"

namespace {

ImportRun Resample(const std::string& text, RECT target) {
  return RunImport(text, target, flagResample);
}

}  // namespace

TEST(Resample, PixelsAndRowsByTheAccumulators) {
  struct Case {
    const char* name;
    std::string text;
    RECT target;
    std::vector<std::vector<uint8_t>> rows;
  };
  const Case cases[] = {
      {"8 bits, width 10 to 4: pixels 2, 4, 7, 9",
       BmpFile(10, 2, 8, 1, "00010203040506070809 10111213141516171819"),
       {0, 0, 3, 1},
       {Bytes({2, 4, 7, 9}), Bytes({0x12, 0x14, 0x17, 0x19})}},
      {"height 10 to 4: rows 2, 4, 7, 9",
       BmpFile(2, 10, 8, 1, CountingRows(2, 10)),
       {0, 0, 1, 3},
       {Bytes({14, 15}), Bytes({28, 29}), Bytes({49, 50}), Bytes({63, 64})}},
      {"1 bit, width 16 to 8: odd pixels",
       BmpFile(16, 2, 1, 1, "5AC7 5AC7"),
       {0, 0, 7, 1},
       {Bytes({0xCB}), Bytes({0xCB})}},
      {"1 bit, width 10 to 5: the fill bits count",
       BmpFile(10, 2, 1, 1, "5AC7 5AC7"),
       {0, 0, 4, 1},
       {Bytes({0xCB}), Bytes({0xCB})}},
      {"24 bits: blue, green, red",
       BmpFile(2, 2, 8, 3, "FF8000 010203 FF8000 010203"),
       {0, 0, 1, 1},
       {Bytes({0x00, 0x80, 0xFF, 0x03, 0x02, 0x01}), Bytes({0x00, 0x80, 0xFF, 0x03, 0x02, 0x01})}},
      {"four planes, width 4 to 2",
       BmpFile(4, 2, 8, 4, "01020304 05060708 090A0B0C 0D0E0F10 " + std::string(32, '0'), true),
       {0, 0, 1, 1},
       {Bytes({2, 6, 10, 14, 4, 8, 12, 16}), Bytes({0, 0, 0, 0, 0, 0, 0, 0})}},
      {"four planes ending inside a row",
       BmpFile(2, 2, 8, 4, "0102 0304 0506 0708 1112 13", true),
       {0, 0, 1, 1},
       {Bytes({1, 3, 5, 7, 2, 4, 6, 8}), Bytes({0x11, 0x13, 0, 0, 0x12, 0, 0, 0})}},
  };
  for (const Case& c : cases) {
    const ImportRun run = Resample(c.text, c.target);
    EXPECT_EQ(run.result, 1) << c.name;
    EXPECT_EQ(RowsOf(run.host), c.rows) << c.name;
  }
}

TEST(Resample, DuotoneBlockReversesTheIndices) {
  std::string text = BmpFile(2, 10, 8, 1, CountingRows(2, 10));
  text.insert(text.find("%%EndPageSetup"), "%MosaicWerkBegin 1\r\n%01\r\n");
  const ImportRun run = Resample(text, {0, 0, 1, 3});
  ASSERT_EQ(run.result, 1);
  ASSERT_EQ(run.host.rows.size(), 4u);
  const int dataRows[] = {2, 4, 7, 9};
  for (std::size_t j = 0; j < 4; ++j) {
    EXPECT_EQ(run.host.rows[j].index, static_cast<int32_t>(3 - j));
    EXPECT_EQ(run.host.rows[j].data[0], 7 * dataRows[j]);
  }
}

TEST(Resample, TargetTakenFromTheWholeImage) {
  const epswriter::Image image = epswriter::Gradient(100, 100, 8, 1);
  const ImportRun run = Resample(epswriter::WriteEps(image), {10, 10, 59, 49});
  ASSERT_EQ(run.result, 1);
  ASSERT_EQ(run.host.rows.size(), 40u);
  const auto whole = ExpectedRows(image);
  for (std::size_t j = 0; j < 40; ++j) {
    const std::size_t dataRow = ((j + 1) * 100 + 39) / 40 - 1;
    std::vector<uint8_t> expected;
    for (std::size_t k = 0; k < 50; ++k) expected.push_back(whole[dataRow][2 * k + 1]);
    EXPECT_EQ(run.host.rows[j].data, expected) << j;
    EXPECT_EQ(run.host.rows[j].index, static_cast<int32_t>(j));
    EXPECT_EQ(run.host.rows[j].pixels, 50);
  }
}

TEST(Resample, TargetEqualToTheSourceIsThePlainImport) {
  for (const auto& [bits, channels, fourPlane] :
       {std::tuple{1, 1, false}, std::tuple{8, 1, false}, std::tuple{8, 3, false},
        std::tuple{8, 4, false}, std::tuple{8, 4, true}}) {
    const epswriter::Image image = epswriter::Gradient(21, 9, bits, channels, fourPlane);
    const std::string text = epswriter::WriteEps(image);
    const ImportRun plain = RunImport(text);
    const ImportRun resampled = Resample(text, {0, 0, 20, 8});
    EXPECT_EQ(resampled.result, 1) << bits * channels;
    EXPECT_EQ(RowsOf(resampled.host), RowsOf(plain.host)) << bits * channels;
  }
  // Fill bits that are not 0 come through both the same way.
  const std::string filled = BmpFile(10, 2, 1, 1, "5AC7 5AC7");
  EXPECT_EQ(RowsOf(Resample(filled, {0, 0, 9, 1}).host), RowsOf(RunImport(filled).host));
}

TEST(Resample, FailuresBeforeAnyRow) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t errorCode;
  };
  const std::string noData =
      "%%Creator: Tavro MOSAIC-WERK 7.0\r\n%%BoundingBox: 0 0 74 74\r\n%%EndPageSetup\r\n@rax\r\n"
      "4 4 8 1 0 0 254000 -254000 @BMP\r\n00000000\r\n";
  const Case cases[] = {
      {"no image data", noData, 7},
      {"4 bits", BmpFile(4, 4, 4, 1, "0000 0000 0000 0000"), 6},
      {"40 bits", BmpFile(2, 2, 8, 5, std::string(40, '0')), 6},
  };
  for (const Case& c : cases) {
    const ImportRun run = Resample(c.text, {0, 0, 1, 1});
    EXPECT_EQ(run.result, 0) << c.name;
    EXPECT_EQ(run.errorCode, c.errorCode) << c.name;
    EXPECT_TRUE(run.host.rows.empty()) << c.name;
  }
}

TEST(Resample, DataEndingEarlyStopsTheImport) {
  const ImportRun run = Resample(BmpFile(4, 10, 8, 1, CountingRows(4, 5)), {0, 0, 1, 3});
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.errorCode, 0u);
  EXPECT_EQ(run.host.rows.size(), 2u);  // data rows 2 and 4 were there
  // Four planes: rows that would begin past the end are none either, however
  // many the header claims.
  const ImportRun planar =
      Resample(BmpFile(2, 2000000000, 8, 4, "0102 0304 0506 0708", true), {0, 0, 1, 1});
  EXPECT_EQ(planar.result, 0);
  EXPECT_TRUE(planar.host.rows.empty());  // the first target row is data row 999999999
}
