// The resampled import through the entry point: the whole image reduced to
// the size of the record's cropRect.
#include <gtest/gtest.h>

#include <random>

#include "eps_writer/eps_writer.h"
#include "import/resample.h"
#include "tests/import_fixture.h"

namespace {

ImportRun Resample(const std::string& text, RECT target) {
  return RunImport(text, target, flagResample);
}

// The 1-bit rule as the decoder once ran it, bit by bit: each source bit
// taken adds the target row's bytes, each bit emitted takes the source
// row's off.
std::vector<uint8_t> BitByBit(const std::vector<uint8_t>& source, int32_t size) {
  std::vector<uint8_t> out(static_cast<std::size_t>(size), 0);
  const auto sourceBytes = static_cast<int64_t>(source.size());
  int64_t accumulator = 0;
  int64_t bit = -1;
  for (int64_t k = 0; k < int64_t{size} * 8; ++k) {
    while (accumulator < sourceBytes) {
      ++bit;
      accumulator += size;
    }
    if ((source[static_cast<std::size_t>(bit >> 3)] & (0x80 >> (bit & 7))) != 0) {
      out[static_cast<std::size_t>(k >> 3)] |= static_cast<uint8_t>(0x80 >> (k & 7));
    }
    accumulator -= sourceBytes;
  }
  return out;
}

std::vector<uint8_t> RandomBytes(std::mt19937& random, std::size_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Resamples source to size bytes in a buffer whose bytes around the row
// are marked, and checks that they stay so.
std::vector<uint8_t> ByBytes(OneBitResampler& resampler, const std::vector<uint8_t>& source,
                             int32_t size) {
  constexpr uint8_t kMark = 0xA5;
  std::vector<uint8_t> buffer(static_cast<std::size_t>(size) + 16, kMark);
  resampler.Resample(source.data(), static_cast<int32_t>(source.size()), buffer.data() + 8, size);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(buffer[i], kMark) << "written before the row";
    EXPECT_EQ(buffer[buffer.size() - 1 - i], kMark) << "written past the row";
  }
  return {buffer.begin() + 8, buffer.end() - 8};
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const uint8_t byte : bytes) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

}  // namespace

// The byte-at-a-time 1-bit resample gives the bit-by-bit rule's bits: every
// ratio of source to target bytes, the first and last bytes, the bytes in
// groups of four and the one to three after them.
TEST(OneBitResample, SameBitsAsBitByBit) {
  struct Case {
    int32_t sourceBytes;
    int32_t size;
  };
  const Case cases[] = {
      {1, 1},
      {2, 1},
      {3, 1},
      {3, 2},
      {4, 3},
      {5, 4},
      {7, 3},
      {8, 1},
      {9, 4},
      {13, 5},
      {16, 8},
      {17, 16},
      {64, 63},
      {100, 1},
      {101, 13},
      {640, 625},
      {512, 500},
      {512, 171},
      {512, 13},
      {999, 998},
      {4096, 4095},
      // Wider than the source: bits repeated, as no import asks.
      {1, 2},
      {3, 5},
      {5, 17},
  };
  std::mt19937 random(17);
  for (const Case& c : cases) {
    for (int32_t row = 0; row < 3; ++row) {
      OneBitResampler resampler;
      const auto source = RandomBytes(random, static_cast<std::size_t>(c.sourceBytes));
      EXPECT_EQ(ByBytes(resampler, source, c.size), BitByBit(source, c.size))
          << c.sourceBytes << " to " << c.size;
    }
  }
  // Every pair of small sizes, with all bits set, none, and random ones.
  for (int32_t sourceBytes = 1; sourceBytes <= 40; ++sourceBytes) {
    for (int32_t size = 1; size <= sourceBytes + 2; ++size) {
      OneBitResampler resampler;
      for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
        const std::vector<uint8_t> same(static_cast<std::size_t>(sourceBytes), fill);
        EXPECT_EQ(ByBytes(resampler, same, size), BitByBit(same, size))
            << sourceBytes << " to " << size << " of " << int{fill};
      }
      const auto source = RandomBytes(random, static_cast<std::size_t>(sourceBytes));
      EXPECT_EQ(ByBytes(resampler, source, size), BitByBit(source, size))
          << sourceBytes << " to " << size;
    }
  }
}

// One resampler serves row after row, and a change of either size in between.
TEST(OneBitResample, RowsOfOtherSizesThroughOneResampler) {
  std::mt19937 random(1717);
  OneBitResampler resampler;
  int32_t sourceBytes = 1;
  for (int32_t row = 0; row < 400; ++row) {
    // The source size changes every fourth row, the target size every row
    // but now and then to the last one again.
    if (row % 4 == 0) sourceBytes = static_cast<int32_t>(1 + random() % 3000);
    const auto size = static_cast<int32_t>(1 + random() % static_cast<uint32_t>(sourceBytes + 1));
    const auto source = RandomBytes(random, static_cast<std::size_t>(sourceBytes));
    for (int32_t again = 0; again < 2; ++again) {
      const auto other = again == 0 ? source : RandomBytes(random, source.size());
      ASSERT_EQ(ByBytes(resampler, other, size), BitByBit(other, size))
          << sourceBytes << " to " << size << " (row " << row << ")";
    }
  }
}

// Through the entry point: odd widths whose fill bits are not 0, each
// target width, rows in their order.
TEST(OneBitResample, ImportMatchesBitByBit) {
  struct Case {
    int32_t width;
    int32_t target;
  };
  const Case cases[] = {{1, 1},      {7, 3},      {9, 4},     {10, 5},     {17, 9},
                        {33, 31},    {63, 64},    {64, 63},   {100, 37},   {129, 128},
                        {1000, 999}, {1001, 640}, {4097, 33}, {4100, 4099}};
  std::mt19937 random(71);
  for (const Case& c : cases) {
    constexpr int32_t kHeight = 3;
    const auto sourceBytes = static_cast<std::size_t>((c.width + 7) / 8);
    const auto targetBytes = static_cast<int32_t>((std::min(c.target, c.width) + 7) / 8);
    std::string data;
    std::vector<std::vector<uint8_t>> expected;
    for (int32_t k = 0; k < kHeight; ++k) {
      const auto row = RandomBytes(random, sourceBytes);
      data += Hex(row) + "\r\n";
      expected.push_back(BitByBit(row, targetBytes));
    }
    const ImportRun run =
        Resample(BmpFile(c.width, kHeight, 1, 1, data), {0, 0, c.target - 1, kHeight - 1});
    EXPECT_EQ(run.result, 1) << c.width << " to " << c.target;
    EXPECT_EQ(RowsOf(run.host), expected) << c.width << " to " << c.target;
  }
}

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
  // At the source's size each row is decoded straight into the row buffer;
  // a row cut short is still none.
  for (const auto& [text, target, rows] :
       {std::tuple{BmpFile(16, 3, 1, 1, "FFFF 0F0F 12"), RECT{0, 0, 15, 2}, std::size_t{2}},
        std::tuple{BmpFile(2, 3, 8, 3, "010203040506 070809"), RECT{0, 0, 1, 2}, std::size_t{1}}}) {
    const ImportRun equal = Resample(text, target);
    EXPECT_EQ(equal.result, 0) << text;
    EXPECT_EQ(equal.host.rows.size(), rows) << text;
  }
  // Four planes: a row whose planes run out is none, as an interleaved one.
  const ImportRun cut =
      Resample(BmpFile(2, 2, 8, 4, "0102 0304 0506 0708 1112 13", true), {0, 0, 1, 1});
  EXPECT_EQ(cut.result, 0);
  EXPECT_EQ(cut.errorCode, 0u);
  EXPECT_EQ(RowsOf(cut.host), std::vector<std::vector<uint8_t>>{Bytes({1, 3, 5, 7, 2, 4, 6, 8})});
  // Nor are rows that would begin past the end, however many the header
  // claims.
  const ImportRun planar =
      Resample(BmpFile(2, 2000000000, 8, 4, "0102 0304 0506 0708", true), {0, 0, 1, 1});
  EXPECT_EQ(planar.result, 0);
  EXPECT_TRUE(planar.host.rows.empty());  // the first target row is data row 999999999
}
