// Writes the paint program's bitmap EPS files, for tests, benchmarks, fuzz
// seeds and examples. What it writes is valid PostScript that draws the
// bitmap (its prolog defines every procedure the page calls), so that a
// PostScript interpreter renders the pixels the filter delivers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace epswriter {

// Where the image parameters stand: a line ending in "@BMP" after
// "%%EndPageSetup", or an "ImageData" comment followed by "BeginBinary".
enum class Route { Bmp, ImageData };

enum class LineEnd { Cr, Lf, CrLf };

// The bitmap, with its rows in file order: the first row is the bottom row
// of the picture, or its top row in a file with a duotone block.
// Interleaved rows hold ceil(width * sampleBits * channels / 8) bytes, pixels
// of fewer than 8 bits packed from the high bit down; rows of a four-plane
// image hold four channel rows of width bytes each, one after the other.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t sampleBits = 8;  // 1, 2, 4 (grey) or 8
  int32_t channels = 1;    // 1 (grey or 1 bit), 3 (RGB), 4 (CMYK)
  bool fourPlane = false;  // only with 8 x 4 bits on the Bmp route
  std::vector<uint8_t> data;

  int32_t RowBytes() const;
};

// One path operator line: 'm', 'l', 'L' with x y; 'c', 'C' with
// x1 y1 x2 y2 x3 y3 (page coordinates in points). close adds an "@c" line.
struct PathOperator {
  char op = 'm';
  std::vector<double> coords;
  bool close = false;
};

struct ClippingPath {
  std::vector<PathOperator> operators;
  // The point count of the keyword line; by default the records the
  // operators make (1 per move or line, 3 per curve).
  std::optional<int32_t> declaredCount;
};

// Where the duotone block and the clipping path stand: in the page setup,
// before the image, or after the image data, near the end of the file.
enum class ExtrasPlace { BeforeImage, AfterImage };

struct Options {
  Route route = Route::Bmp;
  LineEnd lineEnd = LineEnd::CrLf;
  std::string version = "7.0";  // the word after "Tavro MOSAIC-WERK"
  double dpi = 72.0;            // printed resolution
  bool noteBlock = false;       // an "@rax %Note:" block before the image
  // Digits run on from row to row, broken into lines of this many; 0: one
  // data line per row.
  int32_t hexDigitsPerLine = 64;
  bool lowerCaseHex = false;
  bool blanksBetweenDigits = false;  // a blank after every digit pair
  std::optional<std::vector<uint8_t>> duotone;
  std::optional<ClippingPath> clippingPath;
  ExtrasPlace extrasPlace = ExtrasPlace::BeforeImage;
  // The clipping path also as a PostScript clip of the image, so that an
  // interpreter draws only what the path encloses.
  bool clipImage = false;
  // The bounding box's lower-left corner, and the points between the box
  // and the bitmap on every side.
  int32_t boxLeft = 0;
  int32_t boxBottom = 0;
  int32_t inset = 1;
  bool tiffPreview = false;  // DOS EPS header with a TIFF preview
  bool wmfPreview = false;   // DOS EPS header with a WMF preview
};

// The whole file.
std::string WriteEps(const Image& image, const Options& options = {});

// Test pictures: every pixel differs from its neighbours in a way that shows
// swapped rows, columns or channels.
Image Gradient(int32_t width, int32_t height, int32_t sampleBits, int32_t channels,
               bool fourPlane = false);

// A 1-bit picture of rows all alike, column x white where white(x) says;
// the fill bits that end each row are black (0), as the paint program
// leaves them.
Image BilevelColumns(int32_t width, int32_t height, const std::function<bool(int32_t)>& white);

// The printed size as the parameter line carries it, in 1/254000 inch, and
// the resolution as the ImageData line carries it, in pixels per kilometre.
int32_t PrintedSize(int32_t pixels, double dpi);
int32_t PixelsPerKilometre(double dpi);

}  // namespace epswriter
