// Usage: meps_python_fixtures DIR
// Writes the Python tests' files into DIR: every depth and layout the EPS
// writer makes, each once, with odd sizes so that packed rows end inside a
// byte and crops start inside one; and 1-bit files of many widths whose
// rows end in black fill bits.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "eps_writer/eps_writer.h"

namespace {

using namespace epswriter;

// Binary mode keeps line-end bytes as they are on every platform. A failed open or write sets the
// stream's error state, which becomes false here; the folder must already exist, since ofstream
// creates none.
bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

struct Fixture {
  std::string name;
  Image image;
  Options options;
};

// Starts from the writer's defaults, so a fixture differs from them only in what change sets. The
// parameter is a plain function pointer, so the lambdas passed in cannot capture anything.
Options With(void (*change)(Options&)) {
  Options options;
  change(options);
  return options;
}

ClippingPath Triangle() {
  return {{{'m', {5, 5}}, {'l', {30, 6}}, {'L', {16, 25}, true}}, {}};
}

// At 37 pixels a row, 1-bit rows take 37 bits (4 bytes and 5 bits), 2-bit rows 74 (9 bytes and 2
// bits) and 4-bit rows 148 (18 bytes and a half). Names must stay unique, as main would overwrite
// an earlier file of the same name.
std::vector<Fixture> Fixtures() {
  return {
      {"bilevel.eps", Gradient(37, 21, 1, 1), {}},
      {"grey2.eps", Gradient(37, 21, 2, 1), {}},
      {"grey4.eps", Gradient(37, 21, 4, 1), {}},
      {"grey8.eps", Gradient(37, 21, 8, 1), {}},
      {"rgb.eps", Gradient(37, 21, 8, 3), {}},
      {"cmyk.eps", Gradient(37, 21, 8, 4), {}},
      {"cmyk-planes.eps", Gradient(37, 21, 8, 4, true), {}},
      {"bilevel-imagedata.eps", Gradient(37, 21, 1, 1),
       With([](Options& o) { o.route = Route::ImageData; })},
      {"grey4-imagedata.eps", Gradient(37, 21, 4, 1),
       With([](Options& o) { o.route = Route::ImageData; })},
      {"rgb-imagedata.eps", Gradient(37, 21, 8, 3),
       With([](Options& o) { o.route = Route::ImageData; })},
      {"cmyk-imagedata.eps", Gradient(37, 21, 8, 4),
       With([](Options& o) { o.route = Route::ImageData; })},
      {"grey8-lf.eps", Gradient(37, 21, 8, 1), With([](Options& o) { o.lineEnd = LineEnd::Lf; })},
      {"rgb-row-lines-lower-case.eps", Gradient(37, 21, 8, 3), With([](Options& o) {
         o.hexDigitsPerLine = 0;
         o.lowerCaseHex = true;
       })},
      {"grey8-blanks-note.eps", Gradient(37, 21, 8, 1), With([](Options& o) {
         o.blanksBetweenDigits = true;
         o.noteBlock = true;
       })},
      {"rgb-150dpi-box-offset.eps", Gradient(37, 21, 8, 3), With([](Options& o) {
         o.dpi = 150;
         o.boxLeft = 40;
         o.boxBottom = 60;
       })},
      {"grey8-duotone-clip.eps", Gradient(37, 21, 8, 1), With([](Options& o) {
         // The bytes include zeros, a line feed and values above 0x7F, which code that took the
         // block for text would cut short or change.
         o.duotone = std::vector<uint8_t>{0x00, 0x02, 0x00, 0x01, 0x0A, 0x1B, 0xFF, 0x80};
         o.clippingPath = Triangle();
       })},
      {"grey8-extras-after.eps", Gradient(37, 21, 8, 1), With([](Options& o) {
         o.duotone = std::vector<uint8_t>{1, 2, 3};
         o.clippingPath = Triangle();
         o.extrasPlace = ExtrasPlace::AfterImage;
       })},
      {"rgb-clip.eps", Gradient(37, 21, 8, 3),
       With([](Options& o) { o.clippingPath = Triangle(); })},
      {"grey8-tiff-preview.eps", Gradient(37, 21, 8, 1),
       With([](Options& o) { o.tiffPreview = true; })},
      {"rgb-wmf-preview.eps", Gradient(37, 21, 8, 3),
       With([](Options& o) { o.wmfPreview = true; })},
      {"cmyk-tiff-preview-duotone.eps", Gradient(37, 21, 8, 4), With([](Options& o) {
         o.tiffPreview = true;
         o.duotone = std::vector<uint8_t>{9, 8, 7, 6};
       })},
      // Larger, for threads that read side by side: the two layouts differ
      // in the four-plane flag alone.
      {"cmyk-large.eps", Gradient(300, 200, 8, 4), {}},
      {"cmyk-large-planes.eps", Gradient(300, 200, 8, 4, true), {}},
  };
}

// bilevel-white-W.eps, 6 rows (600 for 1001), for W of 1 to 17 and 1001;
// bilevel-halves.eps, 20 x 10, white to column 9 and in column 19.
std::vector<Fixture> BilevelEdges() {
  std::vector<Fixture> fixtures;
  // Widths 1 to 17 meet each remainder modulo 8 at least twice: 1, 9 and 17 leave 7 fill bits, 8
  // and 16 leave none. 1001 is 125 * 8 + 1, so it too leaves 7, in a much larger picture.
  for (const int32_t width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 1001}) {
    // Each real pixel is white, so black found in a decoded picture can only have come from the
    // fill bits.
    fixtures.push_back(
        {"bilevel-white-" + std::to_string(width) + ".eps",
         BilevelColumns(width, width == 1001 ? 600 : 6, [](int32_t) { return true; }),
         {}});
  }
  // The edge at column 10 lies inside the second byte, and white column 19 stands right before the
  // last byte's 4 fill bits, so a shifted edge or a sampled fill bit shows.
  fixtures.push_back({"bilevel-halves.eps",
                      BilevelColumns(20, 10, [](int32_t x) { return x < 10 || x == 19; }),
                      {}});
  return fixtures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  std::vector<Fixture> fixtures = Fixtures();
  // The temporary vector lives until the loop ends, and the non-const reference lets each image be
  // moved instead of copied.
  for (Fixture& edge : BilevelEdges()) fixtures.push_back(std::move(edge));
  for (const Fixture& fixture : fixtures) {
    const std::string path = std::string(argv[1]) + "/" + fixture.name;
    // Files are made and written one at a time; the first failed write ends the run with 1 (2 is
    // for wrong usage) and leaves the earlier files in place.
    if (!WriteFile(path, WriteEps(fixture.image, fixture.options))) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      return 1;
    }
  }
  return 0;
}
