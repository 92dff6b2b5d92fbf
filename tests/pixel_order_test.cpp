#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "import/pixel_order.h"
#include "tests/kernel_fixture.h"

namespace {

class PixelOrder : public EachKernel {};

}  // namespace

MEPS_FOR_EACH_KERNEL(PixelOrder);

// Every length around the kernels' 48-byte steps, at every start alignment;
// a byte left over after the last whole pixel stays as it was.
TEST_P(PixelOrder, SwapsTheOuterBytesOfEachPixel) {
  std::vector<uint8_t> source(160 + 16);
  std::iota(source.begin(), source.end(), uint8_t{1});
  for (int32_t offset = 0; offset < 16; ++offset) {
    for (int32_t bytes = 0; bytes <= 160; ++bytes) {
      std::vector<uint8_t> got = source;
      SwapRedAndBlue(got.data() + offset, bytes);
      std::vector<uint8_t> want = source;
      for (int32_t i = 0; i + 3 <= bytes; i += 3) {
        want[static_cast<std::size_t>(offset + i)] =
            source[static_cast<std::size_t>(offset + i + 2)];
        want[static_cast<std::size_t>(offset + i + 2)] =
            source[static_cast<std::size_t>(offset + i)];
      }
      ASSERT_EQ(got, want) << "offset " << offset << ", " << bytes << " bytes";
    }
  }
}

// Every count around the kernels' 8-pixel steps, each channel: that
// channel's bytes take the values, every other byte keeps what it held.
TEST_P(PixelOrder, SpreadsAChannelAndLeavesTheOthers) {
  std::vector<uint8_t> values(40);
  std::iota(values.begin(), values.end(), uint8_t{200});
  std::vector<uint8_t> pixels(4 * values.size() + 8);
  std::iota(pixels.begin(), pixels.end(), uint8_t{1});
  for (int32_t channel = 0; channel < 4; ++channel) {
    for (int32_t count = 0; count <= static_cast<int32_t>(values.size()); ++count) {
      std::vector<uint8_t> got = pixels;
      SpreadChannel(values.data(), count, channel, got.data());
      std::vector<uint8_t> want = pixels;
      for (int32_t i = 0; i < count; ++i) {
        want[static_cast<std::size_t>(4 * i + channel)] = values[static_cast<std::size_t>(i)];
      }
      ASSERT_EQ(got, want) << "channel " << channel << ", " << count << " pixels";
    }
  }
}
