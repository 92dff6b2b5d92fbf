// Crops and rows of pixels that begin inside a byte.
#include "read/sub_byte_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/errors.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Collected {
  int32_t index = -1;
  Bytes bytes;
  int32_t pixels = 0;
};

class Collector final : public meps::RowSink {
 public:
  void Row(int32_t index, std::span<const uint8_t> bytes, int32_t pixels) override {
    // The bytes are copied because a span owns nothing, and the sender's memory need not keep them
    // after the call.
    rows.push_back({index, Bytes(bytes.begin(), bytes.end()), pixels});
  }
  std::vector<Collected> rows;
};

}  // namespace

// Column 5 at 4 bits begins at bit 20, inside a byte, so column 4 at bit 16 is asked for. At 3
// bits only every eighth column begins a byte, which takes 5 back to 0 and 9 back to 8. One bit is
// the exception: column 5 stays as it is.
TEST(SubByteRows, CropsWidenedToTheColumnThatBeginsAByte) {
  const struct {
    int32_t left, bitsPerPixel, asked;
  } cases[] = {
      {5, 1, 5}, {5, 8, 5}, {5, 24, 5},  // the filter serves these exactly
      {4, 4, 4}, {5, 4, 4}, {3, 2, 0},  {7, 2, 4},  {0, 2, 0},
      {5, 3, 0}, {9, 3, 8}, {5, 6, 4},  {3, 12, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(meps::ByteAlignedLeft(c.left, c.bitsPerPixel), c.asked)
        << c.left << " at " << c.bitsPerPixel << " bits";
  }
}

// Three pixels dropped at 2 bits, traced: 1B E4 holds 0 1 2 3 3 2 1 0, the last five are 3 3 2 1
// 0, and packed again they give F9 00. In the last case four pixels would need two bytes but the
// row has one, so nothing is dropped or shifted.
TEST(SubByteRows, TrimmerDropsTheLeadingPixelsAndShiftsTheRest) {
  const struct {
    const char* name;
    int32_t bitsPerPixel, leading;
    Bytes row;
    int32_t pixels;
    Bytes kept;
    int32_t keptPixels;
  } cases[] = {
      {"4 bits, one dropped", 4, 1, {0x12, 0x34, 0x50}, 5, {0x23, 0x45}, 4},
      {"4 bits, last byte half", 4, 1, {0x12, 0x34}, 4, {0x23, 0x40}, 3},
      {"2 bits, three dropped", 2, 3, {0x1B, 0xE4}, 8, {0xF9, 0x00}, 5},
      {"2 bits, one dropped", 2, 1, {0x1B, 0xC0}, 5, {0x6F}, 4},
      {"none dropped", 4, 0, {0x12, 0x34}, 4, {0x12, 0x34}, 4},
      {"a row of another size goes on as it came", 4, 1, {0x12}, 4, {0x12}, 4},
  };
  for (const auto& c : cases) {
    Collector collector;
    meps::LeadingPixelTrimmer trimmer(collector, c.bitsPerPixel, c.leading);
    trimmer.Row(3, c.row, c.pixels);
    ASSERT_EQ(collector.rows.size(), 1u) << c.name;
    EXPECT_EQ(collector.rows[0].index, 3) << c.name;
    EXPECT_EQ(collector.rows[0].pixels, c.keptPixels) << c.name;
    // Bits past the last kept pixel are not pixels.
    Bytes kept = collector.rows[0].bytes;
    // The source is a temporary copy because kept is also the destination.
    meps::CopyPackedRow(Bytes(kept), c.keptPixels, c.bitsPerPixel, kept.data());
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST(SubByteRows, CopiedRowsLoseTheBitsPastTheirLastPixel) {
  // The filling would show a byte that the first copy failed to write.
  Bytes row(2, 0xAA);
  meps::CopyPackedRow(Bytes{0x12, 0x37}, 3, 4, row.data());
  EXPECT_EQ(row, Bytes({0x12, 0x30}));
  // Seven pixels of 2 bits take 14 bits, so the last two bits of the second byte are cleared and
  // FF becomes FC.
  meps::CopyPackedRow(Bytes{0xFF, 0xFF}, 7, 2, row.data());
  EXPECT_EQ(row, Bytes({0xFF, 0xFC}));
  meps::CopyPackedRow(Bytes{0x12, 0x34}, 4, 4, row.data());
  EXPECT_EQ(row, Bytes({0x12, 0x34}));
}

// The refusal names the size as its host was given it.
TEST(SubByteRows, ResamplingOnlyWhereTheFilterSteps) {
  for (const int32_t bits : {1, 8, 16, 24, 32}) {
    EXPECT_NO_THROW(meps::RequireResamplable(bits, "size=(4, 4)")) << bits;
  }
  // Whole bytes alone are not enough: 40 bits are refused as well, and so is 0.
  for (const int32_t bits : {2, 4, 12, 40, 0}) {
    // The exception is caught by hand so that its text can be checked; ADD_FAILURE is reached only
    // when nothing was thrown.
    try {
      meps::RequireResamplable(bits, "size=(4, 4)");
      ADD_FAILURE() << bits;
    } catch (const meps::UsageError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with("size=(4, 4): ")) << error.what();
    }
  }
}

// The depth counts all channels together, so one number can fit two layouts: 12 is one channel of
// 12 bits or three of 4, and 16 is one of 16 or four of 4.
TEST(SubByteRows, UnwrittenDepthsNameWhatTheyCouldBe) {
  const struct {
    int32_t bitsPerPixel;
    const char* says;
  } cases[] = {
      {12, "12 bits per pixel (12-bit grey or 4-bit RGB)"},
      {16, "16 bits per pixel (16-bit grey or 4-bit CMYK)"},
      {6, "6 bits per pixel (2-bit RGB)"},
      {5, "5 bits per pixel (no depth PostScript draws)"},
  };
  for (const auto& c : cases) {
    const std::string message = meps::UnwrittenDepth(c.bitsPerPixel);
    // Position 0 means that the message begins with these words, not merely that it contains them.
    EXPECT_EQ(message.find(c.says), 0u) << message;
    EXPECT_NE(message.find("2, 4 and 8-bit grey"), std::string::npos) << message;
  }
}
