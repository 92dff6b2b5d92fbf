#include "kernels/row_placement.h"

#include <cstring>

// A pixel is one 4-byte store whose fourth byte the next pixel overwrites;
// the last takes three bytes, so that nothing is written past the row.
void LookUpTriplesPortable(const uint8_t* from, std::size_t count, const WidePalette& palette,
                           uint8_t* to) {
  if (count == 0) return;
  std::size_t i = 0;
  for (; i + 1 < count; ++i) std::memcpy(to + 3 * i, &palette[from[i]], 4);
  std::memcpy(to + 3 * i, &palette[from[i]], 3);
}

void InvertBytesPortable(const uint8_t* from, std::size_t count, uint8_t* to) {
  std::size_t i = 0;
  for (; count - i >= 8; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, from + i, 8);
    word = ~word;
    std::memcpy(to + i, &word, 8);
  }
  for (; i < count; ++i) to[i] = static_cast<uint8_t>(~from[i]);
}

WidePalette Widened(const std::array<uint8_t, 3 * 256>& palette) {
  WidePalette wide{};
  for (std::size_t e = 0; e < wide.size(); ++e) std::memcpy(&wide[e], &palette[3 * e], 3);
  return wide;
}
