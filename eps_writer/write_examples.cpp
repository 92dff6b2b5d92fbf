// Usage: meps_write_examples DIR
// Writes the example files of the repository's examples/ folder into DIR.
#include <cstdio>
#include <fstream>
#include <string>

#include "eps_writer/eps_writer.h"

namespace {

// Binary mode writes the bytes as they are, with no line end translation, so the chosen line ends
// and the binary previews reach the disk unchanged.
bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  using namespace epswriter;

  // The empty last member of the path leaves declaredCount unset, so the count follows from the
  // operators: four moves and lines at 1 each and two curves at 3 each make 10. At the default 72
  // dpi one pixel prints as one point, hence path coordinates that fit a 64 x 48 pixel bitmap.
  Options duotoneClipPreview;
  duotoneClipPreview.duotone = std::vector<uint8_t>{0x00, 0x02, 0x00, 0x01, 0x0A, 0x1B, 0xFF, 0x80};
  // A closed triangle and a closed curved shape inside the 64 x 48 point picture.
  duotoneClipPreview.clippingPath = ClippingPath{{{'m', {9, 9}},
                                                  {'l', {33, 9}},
                                                  {'L', {21, 33}, true},
                                                  {'m', {41, 13}},
                                                  {'C', {49, 13, 57, 21, 57, 29}},
                                                  {'c', {57, 37, 49, 45, 41, 45}, true}},
                                                 {}};
  duotoneClipPreview.tiffPreview = true;

  Options bilevel;
  bilevel.route = Route::ImageData;

  // Empty options mean the Bmp route, which the four-plane CMYK picture needs.
  const struct {
    const char* name;
    Image image;
    Options options;
  } examples[] = {
      {"gradient.eps", Gradient(64, 48, 8, 1), {}},
      {"grey4.eps", Gradient(64, 48, 4, 1), {}},
      {"rgb.eps", Gradient(64, 48, 8, 3), {}},
      {"cmyk.eps", Gradient(64, 48, 8, 4, true), {}},
      {"bilevel.eps", Gradient(64, 48, 1, 1), bilevel},
      {"duotone-clip-preview.eps", Gradient(64, 48, 8, 1), duotoneClipPreview},
  };
  // The first failure ends the run with 1, and files written before it stay. DIR must already
  // exist, since opening a stream creates no folders.
  for (const auto& example : examples) {
    const std::string path = std::string(argv[1]) + "/" + example.name;
    if (!WriteFile(path, WriteEps(example.image, example.options))) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      return 1;
    }
  }
  return 0;
}
