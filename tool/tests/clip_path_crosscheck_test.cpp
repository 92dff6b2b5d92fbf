// The clipping path in the picture's pixels against real renderers. The EPS
// writer applies the same path as a PostScript clip of the image;
// Ghostscript draws the page at the file's resolution, so that one device
// pixel is one image pixel, and what it paints of the bitmap's region is
// the path's inside. The tool's SVG of the path, filled, is rasterised by
// librsvg at the picture's size. The two masks must agree up to their
// boundaries.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "testing/placed_bitmap.h"
#include "tool/tests/tool_run.h"

namespace {

using epswriter::Route;

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// Pixels painted (alpha of half or more), top row first.
struct Mask {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> in;

  bool At(int32_t x, int32_t y) const {
    return in[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
              static_cast<std::size_t>(x)] != 0;
  }
  int32_t Count() const {
    int32_t count = 0;
    for (const uint8_t pixel : in) count += pixel;
    return count;
  }
};

Mask ReadAlphaMask(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    throw std::runtime_error("cannot read " + path.string() + ": " + image.message);
  }
  image.format = PNG_FORMAT_GA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    throw std::runtime_error("cannot read " + path.string() + ": " + image.message);
  }
  Mask mask{static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), {}};
  for (std::size_t i = 1; i < pixels.size(); i += 2) mask.in.push_back(pixels[i] >= 128);
  return mask;
}

Mask Cut(const Mask& from, int32_t left, int32_t top, int32_t width, int32_t height) {
  if (left < 0 || top < 0 || left + width > from.width || top + height > from.height) {
    throw std::runtime_error("the bitmap's region lies outside the page Ghostscript drew");
  }
  Mask out{width, height, {}};
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) out.in.push_back(from.At(left + x, top + y));
  }
  return out;
}

// Whether a pixel within one of (x, y) has the other value than (x, y).
bool NearBoundary(const Mask& mask, int32_t x, int32_t y) {
  for (int32_t dy = -1; dy <= 1; ++dy) {
    for (int32_t dx = -1; dx <= 1; ++dx) {
      const int32_t nx = x + dx, ny = y + dy;
      if (nx >= 0 && ny >= 0 && nx < mask.width && ny < mask.height &&
          mask.At(nx, ny) != mask.At(x, y)) {
        return true;
      }
    }
  }
  return false;
}

std::string Picture(const Mask& mask) {
  std::string rows;
  for (int32_t y = 0; y < mask.height; ++y) {
    for (int32_t x = 0; x < mask.width; ++x) rows += mask.At(x, y) ? '#' : '.';
    rows += '\n';
  }
  return rows;
}

// Empty when every pixel where the masks differ lies on the boundary of
// both: the shapes agree within one pixel.
std::string Disagreement(const Mask& drawn, const Mask& traced) {
  if (drawn.width != traced.width || drawn.height != traced.height) {
    return "sizes differ: " + std::to_string(traced.width) + " x " + std::to_string(traced.height);
  }
  int32_t bad = 0;
  std::string first;
  for (int32_t y = 0; y < drawn.height; ++y) {
    for (int32_t x = 0; x < drawn.width; ++x) {
      if (drawn.At(x, y) == traced.At(x, y)) continue;
      if (NearBoundary(drawn, x, y) && NearBoundary(traced, x, y)) continue;
      if (bad++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  }
  if (bad == 0) return {};
  return std::to_string(bad) + " pixels more than one pixel off, first at " + first +
         "\nGhostscript:\n" + Picture(drawn) + "the tool's SVG:\n" + Picture(traced);
}

struct Case {
  const char* name;
  PlacedBitmap placed;
};

// Boxes at the page's origin and away from it, bitmaps one point inside
// the box (the filter's width test matches), on its edge (at 100 dpi it
// still matches) and 2 or 10 points inside (it fails), at 72 dpi and at
// resolutions where the bitmap is no whole number of points.
const Case kCases[] = {
    {"Box0_Inset1_72dpi", {Route::Bmp, 0, 0, 1, 72}},
    {"Box100x200_Inset1_72dpi", {Route::ImageData, 100, 200, 1, 72}},
    {"Box0_Inset10_72dpi", {Route::ImageData, 0, 0, 10, 72}},
    {"Box100x200_Inset1_150dpi", {Route::Bmp, 100, 200, 1, 150}},
    {"Box100x200_Inset10_150dpi", {Route::Bmp, 100, 200, 10, 150}},
    {"Box0_Inset0_100dpi", {Route::ImageData, 0, 0, 0, 100}},
    {"Box100x200_Inset2_100dpi", {Route::Bmp, 100, 200, 2, 100}},
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// A triangle and a shape of two curves, in fractions of the bitmap's width
// and height from its bottom-left corner.
const epswriter::PathOperator kShape[] = {
    {'m', {0.12, 0.15}},
    {'l', {0.5, 0.15}},
    {'L', {0.3, 0.85}, true},
    {'m', {0.62, 0.25}},
    {'C', {0.75, 0.25, 0.88, 0.42, 0.88, 0.58}},
    {'c', {0.88, 0.75, 0.75, 0.92, 0.62, 0.92}, true},
};

// The shape on the page, over the bitmap drawn at (left, bottom).
epswriter::ClippingPath PathOnPage(double left, double bottom, double width, double height) {
  epswriter::ClippingPath path;
  for (epswriter::PathOperator op : kShape) {
    for (std::size_t i = 0; i < op.coords.size(); ++i) {
      op.coords[i] = i % 2 == 0 ? left + op.coords[i] * width : bottom + op.coords[i] * height;
    }
    path.operators.push_back(op);
  }
  return path;
}

// The SVG with its path filled, as the clip fills it (non-zero winding).
std::string Filled(std::string svg) {
  const std::string stroked = "fill=\"none\" stroke=\"black\"";
  const std::size_t at = svg.find(stroked);
  if (at == std::string::npos) throw std::runtime_error("the SVG path is not drawn as expected");
  return svg.replace(at, stroked.size(), "fill=\"black\"");
}

class ClipPathCrossCheck : public testing::TestWithParam<Case> {};

}  // namespace

TEST_P(ClipPathCrossCheck, SvgCoversWhatGhostscriptDrawsThroughTheClip) {
  const PlacedBitmap& placed = GetParam().placed;
  const TempFolder dir;
  const double pointsPerPixel = placed.PointsPerPixel();
  epswriter::Options options = placed.Options();
  options.clippingPath =
      PathOnPage(placed.Left(), placed.Bottom(), kWidth * pointsPerPixel, kHeight * pointsPerPixel);
  options.clipImage = true;
  const std::filesystem::path eps = dir / "in.eps";
  WriteFile(eps, epswriter::WriteEps(epswriter::Gradient(kWidth, kHeight, 8, 1), options));

  const std::filesystem::path page = dir / "page.png";
  const ProcessResult gs =
      RunProgram(MEPS_GHOSTSCRIPT, {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop",
                                    "-r" + std::to_string(placed.dpi), "-sDEVICE=pngalpha",
                                    "-sOutputFile=" + page.string(), eps.string()});
  ASSERT_EQ(gs.status, 0) << gs.err;
  // The page's origin is the box's corner at the device's bottom edge.
  const Mask whole = ReadAlphaMask(page);
  const auto column = static_cast<int32_t>(std::lround(placed.inset / pointsPerPixel));
  const auto row =
      static_cast<int32_t>(std::lround(whole.height - placed.inset / pointsPerPixel - kHeight));
  const Mask drawn = Cut(whole, column, row, kWidth, kHeight);
  // Both shapes are there, well inside the bitmap.
  ASSERT_GT(drawn.Count(), kWidth * kHeight / 5) << Picture(drawn);
  ASSERT_LT(drawn.Count(), kWidth * kHeight / 2) << Picture(drawn);

  const ProcessResult extras = RunTool({"extras", eps.string(), (dir / "extras").string()});
  ASSERT_EQ(extras.status, 0) << extras.err;
  const std::filesystem::path svg = dir / "filled.svg";
  WriteFile(svg, Filled(ReadFile(dir / "extras" / "clipping-path.svg")));
  const std::filesystem::path traced = dir / "traced.png";
  const ProcessResult rsvg =
      RunProgram(MEPS_RSVG_CONVERT, {"-f", "png", "-o", traced.string(), svg.string()});
  ASSERT_EQ(rsvg.status, 0) << rsvg.err;

  const std::string disagreement = Disagreement(drawn, ReadAlphaMask(traced));
  EXPECT_TRUE(disagreement.empty()) << disagreement;
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipPathCrossCheck, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });
