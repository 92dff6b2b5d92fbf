// Writes a PNG as a 24-bit RGB EPS through the project's writer, for
// measuring conversions of real pictures:
//   meps_eps_from_png in.png out.eps
#include <png.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "tests/eps_writer/eps_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: meps_eps_from_png in.png out.eps\n");
    return 2;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, argv[1]) == 0) {
    std::fprintf(stderr, "meps_eps_from_png: %s: %s\n", argv[1], png.message);
    return 1;
  }
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> raster(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, raster.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "meps_eps_from_png: %s: %s\n", argv[1], png.message);
    return 1;
  }
  const auto width = static_cast<int32_t>(png.width);
  const auto height = static_cast<int32_t>(png.height);
  const std::size_t rowBytes = 3 * std::size_t{png.width};
  epswriter::Image image{width, height, 8, 3, false, {}};
  // The file holds the bottom row first.
  for (std::size_t y = png.height; y-- > 0;) {
    const uint8_t* row = raster.data() + y * rowBytes;
    image.data.insert(image.data.end(), row, row + rowBytes);
  }
  std::ofstream(argv[2], std::ios::binary) << epswriter::WriteEps(image);
  return 0;
}
