#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "kernels/kernels.h"
#include "tests/kernel_fixture.h"

namespace {

class PixelOrder : public EachKernel {};

// The bytes 1 to 160 with red and blue swapped: 53 whole pixels, then the
// byte left over, which stays.
constexpr std::array<uint8_t, 160> kSwapped = {
    3,   2,   1,   6,   5,   4,   9,   8,   7,   12,  11,  10,  15,  14,  13,  18,  17,  16,
    21,  20,  19,  24,  23,  22,  27,  26,  25,  30,  29,  28,  33,  32,  31,  36,  35,  34,
    39,  38,  37,  42,  41,  40,  45,  44,  43,  48,  47,  46,  51,  50,  49,  54,  53,  52,
    57,  56,  55,  60,  59,  58,  63,  62,  61,  66,  65,  64,  69,  68,  67,  72,  71,  70,
    75,  74,  73,  78,  77,  76,  81,  80,  79,  84,  83,  82,  87,  86,  85,  90,  89,  88,
    93,  92,  91,  96,  95,  94,  99,  98,  97,  102, 101, 100, 105, 104, 103, 108, 107, 106,
    111, 110, 109, 114, 113, 112, 117, 116, 115, 120, 119, 118, 123, 122, 121, 126, 125, 124,
    129, 128, 127, 132, 131, 130, 135, 134, 133, 138, 137, 136, 141, 140, 139, 144, 143, 142,
    147, 146, 145, 150, 149, 148, 153, 152, 151, 156, 155, 154, 159, 158, 157, 160};

// The bytes 1 to 72 as 18 four-byte pixels, after the values 200 to 216 went
// to channel 0, 1, 2 or 3 of the first 17.
constexpr std::array<std::array<uint8_t, 72>, 4> kSpread = {{
    {200, 2,  3,   4,  201, 6,  7,   8,  202, 10, 11,  12, 203, 14, 15,  16, 204, 18,
     19,  20, 205, 22, 23,  24, 206, 26, 27,  28, 207, 30, 31,  32, 208, 34, 35,  36,
     209, 38, 39,  40, 210, 42, 43,  44, 211, 46, 47,  48, 212, 50, 51,  52, 213, 54,
     55,  56, 214, 58, 59,  60, 215, 62, 63,  64, 216, 66, 67,  68, 69,  70, 71,  72},
    {1,  200, 3,  4,   5,  201, 7,  8,   9,  202, 11, 12,  13, 203, 15, 16,  17, 204,
     19, 20,  21, 205, 23, 24,  25, 206, 27, 28,  29, 207, 31, 32,  33, 208, 35, 36,
     37, 209, 39, 40,  41, 210, 43, 44,  45, 211, 47, 48,  49, 212, 51, 52,  53, 213,
     55, 56,  57, 214, 59, 60,  61, 215, 63, 64,  65, 216, 67, 68,  69, 70,  71, 72},
    {1,   2,  200, 4,  5,   6,  201, 8,  9,   10, 202, 12, 13,  14, 203, 16, 17,  18,
     204, 20, 21,  22, 205, 24, 25,  26, 206, 28, 29,  30, 207, 32, 33,  34, 208, 36,
     37,  38, 209, 40, 41,  42, 210, 44, 45,  46, 211, 48, 49,  50, 212, 52, 53,  54,
     213, 56, 57,  58, 214, 60, 61,  62, 215, 64, 65,  66, 216, 68, 69,  70, 71,  72},
    {1,  2,   3,  200, 5,  6,   7,  201, 9,  10,  11, 202, 13, 14,  15, 203, 17, 18,
     19, 204, 21, 22,  23, 205, 25, 26,  27, 206, 29, 30,  31, 207, 33, 34,  35, 208,
     37, 38,  39, 209, 41, 42,  43, 210, 45, 46,  47, 211, 49, 50,  51, 212, 53, 54,
     55, 213, 57, 58,  59, 214, 61, 62,  63, 215, 65, 66,  67, 216, 69, 70,  71, 72},
}};

}  // namespace

MEPS_FOR_EACH_KERNEL(PixelOrder);

// Every length around the kernels' 48-byte steps, at every start alignment,
// against the known row: the whole pixels of the length come out swapped,
// the rest of the buffer as it was.
TEST_P(PixelOrder, SwapsTheOuterBytesOfEachPixel) {
  std::vector<uint8_t> source(kSwapped.size() + 16);
  for (int32_t offset = 0; offset < 16; ++offset) {
    std::fill(source.begin(), source.end(), uint8_t{0xEE});
    std::iota(source.begin() + offset, source.begin() + offset + 160, uint8_t{1});
    for (int32_t bytes = 0; bytes <= 160; ++bytes) {
      std::vector<uint8_t> got = source;
      Kernels().swapRedAndBlue(got.data() + offset, bytes);
      std::vector<uint8_t> want = source;
      const auto swapped = static_cast<std::size_t>(bytes / 3 * 3);
      std::copy_n(kSwapped.begin(), swapped, want.begin() + offset);
      ASSERT_EQ(got, want) << "offset " << offset << ", " << bytes << " bytes";
    }
  }
}

// Every count around the kernels' 8-pixel steps, each channel, against the
// known rows: the pixels given a value match the row, every other byte
// keeps what it held.
TEST_P(PixelOrder, SpreadsAChannelAndLeavesTheOthers) {
  std::vector<uint8_t> values(17);
  std::iota(values.begin(), values.end(), uint8_t{200});
  std::vector<uint8_t> pixels(72);
  std::iota(pixels.begin(), pixels.end(), uint8_t{1});
  for (int32_t channel = 0; channel < 4; ++channel) {
    for (int32_t count = 0; count <= 17; ++count) {
      std::vector<uint8_t> got = pixels;
      Kernels().spreadChannel(values.data(), count, channel, got.data());
      std::vector<uint8_t> want = pixels;
      const std::array<uint8_t, 72>& known = kSpread[static_cast<std::size_t>(channel)];
      std::copy_n(known.begin(), 4 * count, want.begin());
      ASSERT_EQ(got, want) << "channel " << channel << ", " << count << " pixels";
    }
  }
}
