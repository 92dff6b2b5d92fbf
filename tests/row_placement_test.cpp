// The row placement kernels against the plain rule, with each kernel table
// chosen, on every length around their steps and every alignment of source
// and target; no byte past the row is written.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <numeric>
#include <vector>

#include "kernels/kernels.h"
#include "tests/kernel_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class RowPlacement : public EachKernel {};

constexpr std::size_t kLongest = 80;  // units: pixels or bytes
constexpr std::size_t kAlignments = 32;
constexpr uint8_t kUntouched = 0xA5;

// Runs kernel(from, count, to) at every offset and count, and compares the
// target with rule(source at offset, count) followed by untouched bytes.
void Check(std::size_t inUnit, std::size_t outUnit,
           const std::function<void(const uint8_t*, std::size_t, uint8_t*)>& kernel,
           const std::function<Bytes(const uint8_t*, std::size_t)>& rule) {
  Bytes source(inUnit * kLongest + kAlignments);
  std::iota(source.begin(), source.end(), uint8_t{7});
  for (std::size_t from = 0; from < kAlignments; ++from) {
    for (std::size_t to = 0; to < kAlignments; to += 7) {
      for (std::size_t count = 0; count <= kLongest; ++count) {
        Bytes target(outUnit * kLongest + 2 * kAlignments, kUntouched);
        kernel(source.data() + from, count, target.data() + to);
        Bytes want(target.size(), kUntouched);
        const Bytes placed = rule(source.data() + from, count);
        std::copy(placed.begin(), placed.end(), want.begin() + static_cast<std::ptrdiff_t>(to));
        ASSERT_EQ(target, want) << "source offset " << from << ", target offset " << to << ", "
                                << count;
      }
    }
  }
}

}  // namespace

MEPS_FOR_EACH_KERNEL(RowPlacement);

TEST_P(RowPlacement, LookUpTriples) {
  std::array<uint8_t, 3 * 256> palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 101 + 13);
  const WidePalette wide = Widened(palette);
  Check(
      1, 3,
      [&](const uint8_t* from, std::size_t count, uint8_t* to) {
        Kernels().lookUpTriples(from, count, wide, to);
      },
      [&](const uint8_t* from, std::size_t count) {
        Bytes out;
        for (std::size_t i = 0; i < count; ++i) {
          out.insert(out.end(), &palette[3 * std::size_t{from[i]}],
                     &palette[3 * std::size_t{from[i]} + 3]);
        }
        return out;
      });
}

TEST_P(RowPlacement, InvertBytes) {
  Check(1, 1, Kernels().invertBytes, [](const uint8_t* from, std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(~from[i]));
    return out;
  });
}
