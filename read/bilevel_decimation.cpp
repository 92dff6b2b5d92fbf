#include "read/bilevel_decimation.h"

#include <algorithm>
#include <vector>

namespace meps {

namespace {

// Row y from the top of a picture of height rows, counted in the file's
// order; the same turns a file's row back into one from the top.
int32_t InFileOrder(int32_t y, int32_t height, bool rowsTopDown) {
  return rowsTopDown ? y : height - 1 - y;
}

bool IsSet(const uint8_t* row, int32_t x) {
  return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
}

}  // namespace

int32_t KeptSourceIndex(int32_t k, int32_t source, int32_t target) {
  // Below 2^62: both counts are 32-bit.
  return static_cast<int32_t>(((int64_t{k} + 1) * source - 1) / target);
}

Picture DecimatedBilevel(const Picture& picture, Size size, bool rowsTopDown) {
  Picture reduced(size.width, size.height, PixelKind::Bilevel);
  reduced.xResolution = picture.xResolution;
  reduced.yResolution = picture.yResolution;
  std::vector<int32_t> columns(static_cast<std::size_t>(size.width));
  for (int32_t k = 0; k < size.width; ++k) {
    columns[static_cast<std::size_t>(k)] = KeptSourceIndex(k, picture.width, size.width);
  }
  for (int32_t y = 0; y < size.height; ++y) {
    const int32_t fileRow =
        KeptSourceIndex(InFileOrder(y, size.height, rowsTopDown), picture.height, size.height);
    const uint8_t* source = picture.Row(InFileOrder(fileRow, picture.height, rowsTopDown));
    uint8_t* row = reduced.Row(y);
    std::fill_n(row, reduced.RowBytes(), uint8_t{0});
    for (int32_t k = 0; k < size.width; ++k) {
      if (IsSet(source, columns[static_cast<std::size_t>(k)])) {
        row[k >> 3] |= static_cast<uint8_t>(0x80 >> (k & 7));
      }
    }
  }
  return reduced;
}

}  // namespace meps
