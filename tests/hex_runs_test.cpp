// The stream's run operations against the byte-at-a-time rule they must
// equal, on generated text with every kind of separator.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "stream/eps_stream.h"
#include "tests/kernel_fixture.h"
#include "tests/stream_fixture.h"

namespace {

bool IsHexDigit(int byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') ||
         (byte >= 'A' && byte <= 'F');
}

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

}  // namespace

MEPS_FOR_EACH_KERNEL(HexRuns);

TEST_P(HexRuns, EqualTheByteAtATimeRule) {
  std::mt19937 random(4);
  for (const Setting& setting : kSettings) {
    const std::string text = GenerateHexText(random, setting.bytes, setting.separatorShare);
    const auto end = static_cast<uint32_t>(static_cast<int32_t>(text.size()) + setting.endShift);
    StreamOver fast(text, end);
    StreamOver plain(text, end);
    std::uniform_int_distribution<int32_t> count(0, 700);
    std::uniform_int_distribution<int> operation(0, 2);
    while (plain->Cursor() < plain->End()) {
      const int32_t n = count(random);
      switch (operation(random)) {
        case 0: {
          std::vector<uint8_t> got(static_cast<std::size_t>(n), 0xEE);
          std::vector<uint8_t> want;
          for (uint8_t byte = 0;
               static_cast<int32_t>(want.size()) < n && plain->ReadHexByte(byte);) {
            want.push_back(byte);
          }
          ASSERT_EQ(fast->ReadHexBytes(got.data(), n), static_cast<int32_t>(want.size()));
          got.resize(want.size());
          ASSERT_EQ(got, want);
          break;
        }
        case 1: {
          bool whole = true;
          for (int32_t i = 0; i < n && whole; ++i) {
            uint8_t byte = 0;
            whole = plain->ReadHexByte(byte) != 0;
          }
          ASSERT_EQ(fast->SkipHexBytes(n), whole);
          break;
        }
        default: {
          for (int32_t counted = 0; counted < n && plain->Cursor() < plain->End();) {
            plain->LoadWindow();
            const uint8_t byte = plain->WindowByte();
            counted += byte == '\r' || byte == '\n' || byte == '\f' ? 0 : 1;
            plain->SetCursor(plain->Cursor() + 1);
          }
          fast->SkipNonLineEndBytes(n);
          break;
        }
      }
      ASSERT_EQ(fast->Cursor(), plain->Cursor());
    }
  }
}
