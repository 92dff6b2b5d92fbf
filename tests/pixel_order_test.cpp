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
