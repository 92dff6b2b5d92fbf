// The stream's run operations against the byte-at-a-time rule they must
// equal, on generated text with every kind of separator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "stream/eps_stream.h"
#include "testing/plain_hex.h"
#include "tests/kernel_fixture.h"
#include "tests/stream_fixture.h"

namespace {

// Digits of both cases and, at the given share, separators: line ends and
// blanks half of the time, any other byte that is no digit otherwise.
std::string GenerateHexText(std::mt19937& random, std::size_t size, double separatorShare) {
  static const char kDigits[] = "0123456789abcdefABCDEF";
  static const char kCommon[] = " \t\r\n\f";
  std::string others;
  for (int byte = 0; byte < 256; ++byte) {
    if (!IsHexDigit(byte)) others += static_cast<char>(byte);
  }
  std::bernoulli_distribution separator(separatorShare);
  std::bernoulli_distribution common(0.5);
  std::uniform_int_distribution<std::size_t> digit(0, sizeof kDigits - 2);
  std::uniform_int_distribution<std::size_t> commonPick(0, sizeof kCommon - 2);
  std::uniform_int_distribution<std::size_t> otherPick(0, others.size() - 1);
  std::string text;
  text.reserve(size);
  while (text.size() < size) {
    if (!separator(random)) {
      text += kDigits[digit(random)];
    } else {
      text += common(random) ? kCommon[commonPick(random)] : others[otherPick(random)];
    }
  }
  return text;
}

struct Setting {
  std::size_t bytes;
  double separatorShare;
  int32_t endShift;
};

const Setting kSettings[] = {{3000, 0.0, 0},
                             {kWindowSize + 999, 0.02, 0},
                             {2 * kWindowSize + 1, 0.5, -7},
                             {kWindowSize - 3, 0.1, 500}};

class HexRuns : public EachKernel {};

// ReadHexBytes on fast gives what ReadHexByte, repeated, gives on plain.
testing::AssertionResult SameHexBytes(CMEPSStream& fast, CMEPSStream& plain, int32_t count) {
  std::vector<uint8_t> want;
  for (uint8_t byte = 0; static_cast<int32_t>(want.size()) < count && plain.ReadHexByte(byte);) {
    want.push_back(byte);
  }
  std::vector<uint8_t> got(static_cast<std::size_t>(count), 0xEE);
  const int32_t decoded = fast.ReadHexBytes(got.data(), count);
  got.resize(static_cast<std::size_t>(std::max(decoded, 0)));
  if (got != want) return testing::AssertionFailure() << "other bytes or another count";
  return testing::AssertionSuccess();
}

// The table in use on text placed `offset` bytes into its buffer.
DecodedHex DecodeWithKernel(std::string_view text, int32_t offset, int32_t count,
                            uint8_t pendingDigit) {
  bool writtenPastCount = false;
  DecodedHex decoded =
      DecodeHexWith(Kernels(), text, offset, count, pendingDigit, writtenPastCount);
  EXPECT_FALSE(writtenPastCount);
  return decoded;
}

// Lines of `digits` digits of both cases, each followed by its line end;
// with blanks, a blank after each digit pair too.
std::string Lines(int32_t lines, int32_t digits, std::string_view lineEnd, bool blanks = false) {
  static const char kDigits[] = "0123456789abcdefABCDEF";
  std::string text;
  for (int32_t line = 0, next = 0; line < lines; ++line) {
    for (int32_t i = 0; i < digits; ++i, ++next) {
      text += kDigits[next * 7 % 22];
      if (blanks && i % 2 == 1) text += ' ';
    }
    text += lineEnd;
  }
  return text;
}

struct LineLayout {
  std::string_view lineEnd;
  bool blanks;
};

class HexDecoder : public EachKernel {};

}  // namespace

MEPS_FOR_EACH_KERNEL(HexRuns);
MEPS_FOR_EACH_KERNEL(HexDecoder);

// Every line length from 1 to 300 digits with each of the dialect's line
// ends, and with blanks in the lines; every count up to more than the text
// holds: the stop after the last digit used falls on every position of a
// block, odd lengths split pairs across line ends, and the text ends inside
// a block.
TEST_P(HexDecoder, EqualsThePlainRuleOnLinesOfEveryLength) {
  for (const LineLayout layout :
       {LineLayout{"\r\n", false}, LineLayout{"\r", false}, LineLayout{"\r\n", true}}) {
    for (int32_t digits = 1; digits <= 300; ++digits) {
      const std::string text = Lines(3, digits, layout.lineEnd, layout.blanks);
      const int32_t most = 3 * digits / 2 + 1;
      for (int32_t count = 0; count <= most; ++count) {
        ASSERT_EQ(DecodeWithKernel(text, 0, count, 0), DecodeHexPlainly(text, count, 0))
            << digits << " digits, count " << count;
      }
    }
  }
}

// The text's start at every alignment, with a high digit carried in or not.
TEST_P(HexDecoder, EqualsThePlainRuleAtEveryAlignment) {
  const std::string text = Lines(5, 71, "\r\n");
  for (int32_t offset = 0; offset < 64; ++offset) {
    for (const uint8_t pending : {uint8_t{0}, uint8_t{'c'}, uint8_t{'F'}}) {
      for (const int32_t count : {1, 2, 17, 32, 33, 100, 176, 177, 178, 1000}) {
        ASSERT_EQ(DecodeWithKernel(text, offset, count, pending),
                  DecodeHexPlainly(text, count, pending))
            << "offset " << offset << ", pending " << int{pending} << ", count " << count;
      }
    }
  }
}

// Each byte value that is no digit, at every position of two blocks of
// digits: it is skipped, whatever it is (the bytes just outside the digits'
// ranges, the digits with bit 7 set, zero); a digit in its place is taken.
TEST_P(HexDecoder, SkipsEveryOtherByteValueAnywhere) {
  std::string text = Lines(1, 129, "");
  for (int value = 0; value < 256; ++value) {
    for (std::size_t position = 0; position < text.size(); ++position) {
      std::string changed = text;
      changed[position] = static_cast<char>(value);
      for (const int32_t count : {64, 1000}) {
        ASSERT_EQ(DecodeWithKernel(changed, 3, count, 0), DecodeHexPlainly(changed, count, 0))
            << "byte " << value << " at " << position << ", count " << count;
      }
    }
  }
}

// Separators at random, from none to most of the text, on pieces of every
// length up to a few blocks.
TEST_P(HexDecoder, EqualsThePlainRuleOnRandomText) {
  std::mt19937 random(17);
  std::uniform_int_distribution<std::size_t> size(0, 400);
  std::uniform_int_distribution<int32_t> count(0, 250);
  std::uniform_int_distribution<int32_t> offset(0, 63);
  for (const double share : {0.0, 0.01, 0.1, 0.5, 0.9}) {
    for (int round = 0; round < 2000; ++round) {
      const std::string text = GenerateHexText(random, size(random), share);
      const int32_t n = count(random);
      const uint8_t pending = round % 3 == 0 ? uint8_t{'9'} : uint8_t{0};
      ASSERT_EQ(DecodeWithKernel(text, offset(random), n, pending),
                DecodeHexPlainly(text, n, pending))
          << "share " << share << ", round " << round;
    }
  }
}

TEST(KernelTables, PortableFirstAndTheChosenOneInUseAtLoad) {
  const auto tables = SupportedKernelTables();
  ASSERT_FALSE(tables.empty());
  EXPECT_EQ(tables.front()->isa, Isa::Portable);
  for (std::size_t i = 1; i < tables.size(); ++i) EXPECT_GT(tables[i]->isa, tables[i - 1]->isa);
  EXPECT_EQ(&Kernels(), &ChosenKernelTable(std::getenv("MEPS_KERNELS")));
}

TEST(KernelTables, ChosenByNameOrElseTheWidest) {
  const auto tables = SupportedKernelTables();
  for (const KernelTable* table : tables) EXPECT_EQ(&ChosenKernelTable(table->name), table);
  for (const char* other : {static_cast<const char*>(nullptr), "", "AVX2", "neon"}) {
    EXPECT_EQ(&ChosenKernelTable(other), tables.back()) << (other ? other : "no name");
  }
}

// Reads that begin around a window boundary, on lines laid out so that a
// pair, a line end or a blank straddles it.
TEST_P(HexRuns, EqualTheByteAtATimeRuleAcrossTheWindowBoundary) {
  for (const int32_t digits : {64, 255}) {
    const std::string text = Lines(2 * kWindowSize / (digits + 2) + 2, digits, "\r\n");
    StreamOver fast(text);
    StreamOver plain(text);
    for (int32_t start = kWindowSize - 140; start < kWindowSize + 4; ++start) {
      for (const int32_t count : {1, 40, 5000}) {
        fast->SetCursor(start);
        plain->SetCursor(start);
        ASSERT_TRUE(SameHexBytes(*fast, *plain, count))
            << digits << " digits, from " << start << ", count " << count;
        ASSERT_EQ(fast->Cursor(), plain->Cursor()) << digits << " digits, from " << start;
      }
    }
  }
}

TEST_P(HexRuns, EqualTheByteAtATimeRule) {
  std::mt19937 random(4);
  for (const Setting& setting : kSettings) {
    const std::string text = GenerateHexText(random, setting.bytes, setting.separatorShare);
    const auto end = static_cast<uint32_t>(static_cast<int32_t>(text.size()) + setting.endShift);
    StreamOver fast(text, end);
    StreamOver plain(text, end);
    std::uniform_int_distribution<int32_t> count(0, 700);
    std::uniform_int_distribution<int> operation(0, 1);
    while (plain->Cursor() < plain->End()) {
      const int32_t n = count(random);
      switch (operation(random)) {
        case 0:
          ASSERT_TRUE(SameHexBytes(*fast, *plain, n));
          break;
        default: {
          bool whole = true;
          for (int32_t i = 0; i < n && whole; ++i) {
            uint8_t byte = 0;
            whole = plain->ReadHexByte(byte) != 0;
          }
          ASSERT_EQ(fast->SkipHexBytes(n), whole);
          break;
        }
      }
      ASSERT_EQ(fast->Cursor(), plain->Cursor());
    }
  }
}
