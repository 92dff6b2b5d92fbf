// Writes a photograph (a PNG file) as the paint program's EPS, in 8-bit
// grey, RGB and CMYK, for the picture writers' benchmarks: real pictures
// compress unlike gradients.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/eps_writer/eps_writer.h"

namespace {

// The photograph's RGB rows, top row first.
bool ReadRgb(const char* path, epswriter::Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path) == 0) return false;
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int32_t>(png.width);
  image.height = static_cast<int32_t>(png.height);
  image.channels = 3;
  image.data.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, image.data.data(), 0, nullptr) != 0;
}

// The file holds the bottom row first.
void BottomRowFirst(epswriter::Image& image) {
  const auto rowBytes = static_cast<std::ptrdiff_t>(image.RowBytes());
  for (int32_t top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(image.data.begin() + top * rowBytes, image.data.begin() + (top + 1) * rowBytes,
                     image.data.begin() + bottom * rowBytes);
  }
}

// Rec. 601 luma, rounded.
epswriter::Image AsGrey(const epswriter::Image& rgb) {
  epswriter::Image grey = rgb;
  grey.channels = 1;
  grey.data.resize(rgb.data.size() / 3);
  for (std::size_t i = 0, o = 0; i < rgb.data.size(); i += 3, ++o) {
    grey.data[o] = static_cast<uint8_t>(
        (299 * rgb.data[i] + 587 * rgb.data[i + 1] + 114 * rgb.data[i + 2] + 500) / 1000);
  }
  return grey;
}

// Black takes what the three inks share, so that the tool's CMYK to RGB
// gives the photograph back.
epswriter::Image AsCmyk(const epswriter::Image& rgb) {
  epswriter::Image cmyk = rgb;
  cmyk.channels = 4;
  cmyk.data.resize(rgb.data.size() / 3 * 4);
  for (std::size_t i = 0, o = 0; i < rgb.data.size(); i += 3, o += 4) {
    const uint8_t k =
        static_cast<uint8_t>(255 - std::max({rgb.data[i], rgb.data[i + 1], rgb.data[i + 2]}));
    for (std::size_t c = 0; c < 3; ++c)
      cmyk.data[o + c] = static_cast<uint8_t>(255 - rgb.data[i + c] - k);
    cmyk.data[o + 3] = k;
  }
  return cmyk;
}

void Write(const std::filesystem::path& path, const epswriter::Image& image) {
  const std::string text = epswriter::WriteEps(image, {});
  std::ofstream(path, std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  std::printf("%s %d x %d, %zu bytes\n", path.c_str(), image.width, image.height, text.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PHOTO.png DIR\n", argv[0]);
    return 2;
  }
  epswriter::Image rgb;
  if (!ReadRgb(argv[1], rgb)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  BottomRowFirst(rgb);
  const std::filesystem::path folder = argv[2];
  std::filesystem::create_directories(folder);
  Write(folder / "photo-grey.eps", AsGrey(rgb));
  Write(folder / "photo-rgb.eps", rgb);
  Write(folder / "photo-cmyk.eps", AsCmyk(rgb));
  return 0;
}
