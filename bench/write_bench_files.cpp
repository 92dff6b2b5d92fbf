// Writes the end-to-end benchmark's inputs, each with over 100 MB of EPS
// text: 8-bit grey, 24-bit RGB, four-plane CMYK, and grey with a duotone
// block and a clipping path after the image data.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/eps_writer/eps_writer.h"

namespace {

void Write(const std::filesystem::path& path, const epswriter::Image& image,
           const epswriter::Options& options) {
  const std::string text = epswriter::WriteEps(image, options);
  std::ofstream(path, std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  std::printf("%s %zu\n", path.c_str(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  epswriter::Options options;  // 64 digits a line, CR LF
  Write(folder / "grey.eps", epswriter::Gradient(8192, 6400, 8, 1), options);
  Write(folder / "rgb.eps", epswriter::Gradient(4096, 4300, 8, 3), options);
  Write(folder / "cmyk-planes.eps", epswriter::Gradient(2048, 6400, 8, 4, true), options);
  options.duotone = std::vector<uint8_t>(1024, 0x5A);
  options.clippingPath = epswriter::ClippingPath{
      {{'m', {10, 10}}, {'l', {8000, 10}}, {'C', {8000, 3000, 4000, 6000, 10, 6000}, true}}, {}};
  options.extrasPlace = epswriter::ExtrasPlace::AfterImage;
  Write(folder / "grey-extras.eps", epswriter::Gradient(8192, 6400, 8, 1), options);
  return 0;
}
