// Writes a photograph (a PNG file, such as a desktop wallpaper) as the
// PNG benchmark's inputs: an RGB and an 8-bit grey EPS file of its pixels.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/eps_writer/eps_writer.h"

namespace {

bool ReadAs(const char* path, png_uint_32 format, epswriter::Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path) == 0) return false;
  png.format = format;
  image.width = static_cast<int32_t>(png.width);
  image.height = static_cast<int32_t>(png.height);
  image.channels = static_cast<int32_t>(PNG_IMAGE_PIXEL_CHANNELS(format));
  image.data.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, image.data.data(), 0, nullptr) != 0;
}

void Write(const std::filesystem::path& path, const epswriter::Image& image) {
  const std::string text = epswriter::WriteEps(image);
  std::ofstream(path, std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  std::printf("%s %dx%d\n", path.c_str(), image.width, image.height);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PICTURE.png DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[2];
  std::filesystem::create_directories(folder);
  for (const auto& [format, name] :
       {std::pair<png_uint_32, const char*>{PNG_FORMAT_RGB, "photo-rgb.eps"},
        std::pair<png_uint_32, const char*>{PNG_FORMAT_GRAY, "photo-grey.eps"}}) {
    epswriter::Image image;
    if (!ReadAs(argv[1], format, image)) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
    Write(folder / name, image);
  }
  return 0;
}
