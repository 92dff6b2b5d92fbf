/*
 * Runs the converter on a file, reads back what it wrote and compares that with a QImage, sample
 * by sample on a scale of 0 to 255. A failed conversion throws, so no comparison is made with a
 * missing picture.
 */
#include "qt_test_support.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Sample c of pixel (x, y) from 0 to 255, as the tool wrote it.
int Level(const Netpbm& expected, int32_t x, int32_t y, int32_t c) {
  // In P4 a 1 is black, so it becomes 0 and a 0 becomes 255. Other samples are scaled: 5 of a
  // maxval of 15 gives 85.
  if (expected.magic == "P4") return expected.Sample(x, y) != 0 ? 0 : 255;
  return expected.Sample(x, y, c) * 255 / expected.maxval;
}

}  // namespace

Netpbm Converted(const std::filesystem::path& in, const std::filesystem::path& out,
                 const std::string& options) {
  // The paths are quoted to survive spaces; options stay unquoted, so that "--resample 6x4"
  // reaches the tool as two arguments.
  const std::string command = std::string("\"") + MEPS_TOOL + "\" convert " + options + " \"" +
                              in.string() + "\" \"" + out.string() + "\"";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  return ReadNetpbm(out);
}

void ExpectSamePixels(const QImage& image, const Netpbm& expected) {
  ASSERT_EQ(image.width(), expected.width);
  ASSERT_EQ(image.height(), expected.height);
  // For equal red, green and blue, qGray gives that same value, so grey compares exactly.
  const bool grey = expected.depth == 1;
  for (int32_t y = 0; y < expected.height; ++y) {
    for (int32_t x = 0; x < expected.width; ++x) {
      const QRgb pixel = image.pixel(x, y);
      const std::vector<int> got = grey
                                       ? std::vector<int>{qGray(pixel)}
                                       : std::vector<int>{qRed(pixel), qGreen(pixel), qBlue(pixel)};
      for (int32_t c = 0; c < expected.depth; ++c) {
        ASSERT_EQ(got[static_cast<size_t>(c)], Level(expected, x, y, c))
            << "pixel " << x << ", " << y << " sample " << c;
      }
    }
  }
}
