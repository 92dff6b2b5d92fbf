// Where the bitmap stands on the page, and the clipping path's millionths
// in the picture's pixels: the filter's frame, the fallbacks, and files
// written by the EPS writer with their boxes moved and their bitmaps inset.
#include "read/page_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "read/eps_input.h"
#include "support/errors.h"
#include "testing/placed_bitmap.h"
#include "testing/temp_folder.h"

namespace meps {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// PageRect; a failed comparison then shows the four numbers.
void PrintTo(const PageRect& rect, std::ostream* out) {
  *out << "(" << rect.x << ", " << rect.y << ", " << rect.width << " x " << rect.height << ")";
}

}  // namespace meps

namespace {

using epswriter::Route;
using meps::BitmapSource;
using meps::BoundingBox;
using meps::PageRect;
using meps::PixelMapping;
using meps::PrintedSize;

// At 72 dpi a pixel is one point, so this picture covers 64 x 48 points and the expected
// rectangles below can be checked by eye.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// The printed size of a kWidth x kHeight picture at dpi, as the "@BMP"
// route's parameter line gives it to the filter.
PrintedSize PrintedAt(double dpi) {
  // The function is named with its namespace because the plain name PrintedSize is the meps type
  // here. The quotient is in inches: at 72 dpi, 64 pixels give about 0.889, which is 64 points.
  return {static_cast<float>(epswriter::PrintedSize(kWidth, dpi)) / 254000.0f,
          static_cast<float>(epswriter::PrintedSize(kHeight, dpi)) / 254000.0f};
}

// The millionths the filter gives a page point: single-precision
// coordinates less the origin, over the scale, rounded half away from zero.
int32_t Millionths(double page, double origin, double scale) {
  // The subtraction is done in single precision, the division in double. Page x 9 with origin -1
  // and scale 66 gives 10 / 66, so 151515 millionths. The scale must not be 0.
  const float difference = static_cast<float>(page) - static_cast<float>(origin);
  const double q = difference / scale * 1000000.0;
  // The cast cuts towards zero, so the half is added or taken away by sign: 2.5 becomes 3 and -2.5
  // becomes -3.
  return static_cast<int32_t>(q >= 0 ? q + 0.5 : q - 0.5);
}

// Checks that go on after a failure, so one run shows every side that is off, with the name of the
// case.
void ExpectRectNear(const PageRect& actual, const PageRect& expected, const char* name) {
  constexpr double kPrecision = 1e-4;  // the printed size passes through single precision
  EXPECT_NEAR(actual.x, expected.x, kPrecision) << name;
  EXPECT_NEAR(actual.y, expected.y, kPrecision) << name;
  EXPECT_NEAR(actual.width, expected.width, kPrecision) << name;
  EXPECT_NEAR(actual.height, expected.height, kPrecision) << name;
}

}  // namespace

// The filter's frame by its width test, and where the bitmap is taken to
// stand when the page names no transform.
TEST(PagePlacement, FrameAndFallbackByTheWidthTest) {
  // In these rows d is the printed width in points, plus 2, less the box's width: 144 + 2 - 145 =
  // 1 still matches, 144 + 2 - 148 = -2 does not. With a match the frame is the box's size, one
  // point left of and one above its lower left corner, and the fallback is the printed size one
  // point inside the box. Without one, both are the printed size at the page's origin.
  const struct {
    const char* name;
    // Left, bottom, right, top: two corners, whereas a PageRect is an origin and an extent. 10,
    // 20, 156, 118 is thus 146 x 98 points.
    BoundingBox box;
    PrintedSize printed;
    bool margins;
    PageRect frame;
    PageRect fallback;
  } cases[] = {
      {"1 inch in a 74-point box",
       {0, 0, 74, 74},
       {1.0f, 1.0f},
       true,
       {-1, 1, 74, 74},
       {1, 1, 72, 72}},
      {"1 inch on a letter page",
       {0, 0, 612, 792},
       {1.0f, 1.0f},
       false,
       {0, 0, 72, 72},
       {0, 0, 72, 72}},
      {"the height is never compared",
       {0, 0, 74, 200},
       {1.0f, 2.0f},
       true,
       {-1, 1, 74, 200},
       {1, 1, 72, 144}},
      {"box at 10, 20",
       {10, 20, 156, 118},
       {2.0f, 4.0f / 3.0f},
       true,
       {9, 21, 146, 98},
       {11, 21, 144, 96}},
      {"d = 1 still matches",
       {10, 20, 155, 118},
       {2.0f, 4.0f / 3.0f},
       true,
       {9, 21, 145, 98},
       {11, 21, 144, 96}},
      {"d = -2 does not",
       {10, 20, 158, 118},
       {2.0f, 4.0f / 3.0f},
       false,
       {0, 0, 144, 96},
       {0, 0, 144, 96}},
      {"72 dpi at 100, 200",
       {100, 200, 166, 250},
       PrintedAt(72),
       true,
       {99, 201, 66, 50},
       {101, 201, 64, 48}},
      {"150 dpi", {0, 0, 33, 26}, PrintedAt(150), true, {-1, 1, 33, 26}, {1, 1, 30.72, 23.04}},
      {"inset 10", {100, 200, 184, 268}, PrintedAt(72), false, {0, 0, 64, 48}, {0, 0, 64, 48}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(meps::BoxHasMargins(c.box, c.printed), c.margins) << c.name;
    // Compared exactly, as the frames here are whole points; the fallback carries the printed size
    // unrounded and needs the tolerance.
    EXPECT_EQ(meps::FilterFrame(c.box, c.printed), c.frame) << c.name;
    ExpectRectNear(meps::FallbackBitmap(c.box, c.printed), c.fallback, c.name);
  }
}

TEST(PagePlacement, MillionthsToPixels) {
  // The millionths give a page point in the frame, and the point's place in the bitmap gives the
  // pixel. First case: 0.151515 * 66 - 1 is page x 9, which is 8 points into the bitmap and so
  // pixel 8. 0.16 * 50 + 1 is page y 9, which is 40 below the bitmap's top edge at 49, so y is 40:
  // pixels count downwards, the page upwards.
  const struct {
    const char* name;
    PageRect frame;
    PageRect bitmap;
    // Not limited to 0 to 1000000. With the frame at the page's origin and the bitmap at 110, 210,
    // the point at page x 121 is 121 / 64 of the frame, 1890625, and lies 11 pixels in.
    int32_t millionthsX;
    int32_t millionthsY;
    double x;
    double y;
  } cases[] = {
      // Page point (9, 9) of the example file: box 0 0 66 50, 64 x 48 at 1, 1.
      {"the example's first point", {-1, 1, 66, 50}, {1, 1, 64, 48}, 151515, 160000, 8, 40},
      {"the frame's corners", {-1, 1, 66, 50}, {1, 1, 64, 48}, 0, 1000000, -2, -2},
      {"box at 100, 200", {99, 201, 66, 50}, {101, 201, 64, 48}, 500000, 500000, 31, 23},
      {"inset 10, frame at the page's origin",
       {0, 0, 64, 48},
       {110, 210, 64, 48},
       1890625,
       4625000,
       11,
       36},
      {"150 dpi, 1 point in", {-1, 1, 33, 26}, {1, 1, 30.72, 23.04}, 526061, 664615, 32, 12},
      // Its first data row, the picture's bottom row, at the top of the page.
      {"bitmap drawn upside down", {0, 0, 64, 48}, {0, 48, 64, -48}, 250000, 250000, 16, 12},
      {"the frame itself", {0, 0, 64, 48}, {0, 0, 64, 48}, 333333, 1000, 21.333, 47.952},
      {"a bitmap without extent fills the frame",
       {0, 0, 64, 48},
       {5, 5, 0, 0},
       500000,
       250000,
       32,
       36},
      {"a frame without extent: millionths of the picture",
       {3, 3, 0, 0},
       {1, 1, 64, 48},
       500000,
       250000,
       32,
       36},
  };
  for (const auto& c : cases) {
    // The negative height in one case must keep working: page y 12 in a bitmap from 48 down to 0
    // is (0 - 12) / -48 of its height, so row 12.
    const PixelMapping pixels(c.frame, c.bitmap, kWidth, kHeight);
    EXPECT_NEAR(pixels.X(c.millionthsX), c.x, 1e-3) << c.name;
    EXPECT_NEAR(pixels.Y(c.millionthsY), c.y, 1e-3) << c.name;
    EXPECT_EQ(pixels.Width(), kWidth);
    EXPECT_EQ(pixels.Height(), kHeight);
  }
}

namespace {

// The expected bitmap is no field here: DrawnAt works it out from placed, while the frame is
// written out because it depends on the width test.
struct FileCase {
  const char* name;
  PlacedBitmap placed;
  bool margins;
  // Whole points even where the picture's size is not: without margins, 30.72 x 23.04 points give
  // 31 x 23, and 46.08 x 34.56 give 46 x 35.
  PageRect frame;
};

// Where the bitmap should stand by the layout alone, independent of what the reader finds in the
// file. At 150 dpi a pixel is 0.48 points, so 64 pixels are 30.72 wide.
PageRect DrawnAt(const PlacedBitmap& placed) {
  return {placed.Left(), placed.Bottom(), kWidth * placed.PointsPerPixel(),
          kHeight * placed.PointsPerPixel()};
}

// The temporary input lives until the return expression is done, and the folder outlasts it. A
// meps::Failure passes through to the caller, which the test of refused headers relies on.
meps::PagePlacement ReadPlacement(const std::string& eps) {
  const TempFolder dir;
  WriteFile(dir / "in.eps", eps);
  return meps::ReadPagePlacement(meps::EpsInput(dir / "in.eps"));
}

// Boxes, insets and resolutions, on both routes; the filter's width test
// matches with the one-point inset, with none at 100 dpi (46.08 points in
// a 47-point box), and fails with 2 and 10 points.
const FileCase kFileCases[] = {
    {"Bmp_72dpi", {Route::Bmp, 0, 0, 1, 72}, true, {-1, 1, 66, 50}},
    {"ImageData_72dpi_at100x200", {Route::ImageData, 100, 200, 1, 72}, true, {99, 201, 66, 50}},
    {"Bmp_72dpi_at100x200_inset10", {Route::Bmp, 100, 200, 10, 72}, false, {0, 0, 64, 48}},
    {"ImageData_150dpi", {Route::ImageData, 0, 0, 1, 150}, true, {-1, 1, 33, 26}},
    {"Bmp_150dpi_at100x200_inset10", {Route::Bmp, 100, 200, 10, 150}, false, {0, 0, 31, 23}},
    {"Bmp_100dpi_inset0", {Route::Bmp, 0, 0, 0, 100}, true, {-1, 1, 47, 35}},
    {"ImageData_100dpi_at100x200_inset2",
     {Route::ImageData, 100, 200, 2, 100},
     false,
     {0, 0, 46, 35}},
};

// Without this GoogleTest would print the raw bytes of the parameter. It shares the unnamed
// namespace with FileCase so that the lookup finds it.
void PrintTo(const FileCase& c, std::ostream* out) {
  *out << c.name;
}

// Holds no state; it only ties the parameter type to the tests below.
class PlacementOfFile : public testing::TestWithParam<FileCase> {};

}  // namespace

// Goes the whole way round: writes a file, reads its placement, then turns a page point into
// millionths of the expected frame and back into pixels with the placement read.
TEST_P(PlacementOfFile, FrameBitmapAndPixels) {
  const FileCase& c = GetParam();
  const meps::PagePlacement placement = ReadPlacement(
      epswriter::WriteEps(epswriter::Gradient(kWidth, kHeight, 8, 1), c.placed.Options()));
  EXPECT_EQ(meps::BoxHasMargins(placement.box, placement.printed), c.margins);
  EXPECT_EQ(placement.frame, c.frame);
  EXPECT_EQ(placement.source, BitmapSource::Transform);
  const PageRect drawn = DrawnAt(c.placed);
  ExpectRectNear(placement.bitmap, drawn, c.name);

  // A page point a quarter in from the bitmap's left and top edges.
  const double pageX = drawn.x + drawn.width / 4;
  // Three quarters up from the bottom is one quarter down from the top, hence row 48 / 4 = 12. In
  // the first case this is page y 37: 36 / 50 of the frame, 720000 millionths, and 49 - 37 = 12.
  const double pageY = drawn.y + drawn.height * 3 / 4;
  const PixelMapping pixels(placement, kWidth, kHeight);
  // Rounding to a millionth moves the point by up to half a millionth of the frame, about 0.00003
  // points in 66, well within the tolerance.
  EXPECT_NEAR(pixels.X(Millionths(pageX, c.frame.x, c.frame.width)), kWidth / 4.0, 1e-3);
  EXPECT_NEAR(pixels.Y(Millionths(pageY, c.frame.y, c.frame.height)), kHeight / 4.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlacementOfFile, testing::ValuesIn(kFileCases),
                         [](const testing::TestParamInfo<FileCase>& param) {
                           // GoogleTest takes only unique names of letters, digits and underscores
                           // here, which is why the names in kFileCases have no blanks.
                           return std::string(param.param.name);
                         });

namespace {

// The file's text with every occurrence of from replaced.
std::string Edited(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, since several replacements contain the text they
  // replace and would otherwise be found again without end. from must not be empty, as an empty
  // string is found even at the end of the text.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

}  // namespace

// Which transform places the bitmap, and what stands in for a missing one.
TEST(PagePlacement, TransformRuleAndFallbacks) {
  using Edits = std::vector<std::pair<std::string, std::string>>;
  // Must match the writer's output to the letter for one point of inset at 72 dpi with the box at
  // 0, 0; the edits search for it.
  const std::string transform = "gsave 1 1 translate 64 48 scale";
  const PageRect margins{-1, 1, 66, 50};
  // Both the writer's own transform and the InsideBox fallback give this rectangle, so in many
  // cases below only the source tells which of them was used.
  const PageRect inside{1, 1, 64, 48};
  const struct {
    const char* name;
    Route route;
    int32_t inset;
    // Applied in order, each to the text the one before left. The page setup case needs two: the
    // first takes the real transform away, the second plants another that must not count.
    Edits edits;
    // A transform in a comment, a procedure or the page setup leaves the fallback in force, as
    // does none at all. One with a zero scale, or one after the ImageData line, leaves the earlier
    // transform in force.
    BitmapSource source;
    PageRect frame;
    PageRect bitmap;
  } cases[] = {
      {"none, one point in",
       Route::Bmp,
       1,
       {{transform, "gsave"}},
       BitmapSource::InsideBox,
       margins,
       inside},
      {"none, 10 points in",
       Route::ImageData,
       10,
       {{"gsave 10 10 translate 64 48 scale", "gsave"}},
       BitmapSource::Frame,
       {0, 0, 64, 48},
       {0, 0, 64, 48}},
      {"the last one counts",
       Route::Bmp,
       1,
       {{transform, "3 4 translate 5 6 scale " + transform}},
       BitmapSource::Transform,
       margins,
       inside},
      {"over two lines",
       Route::ImageData,
       1,
       {{transform, "gsave 7 8 translate\r\n9 10 scale"}},
       BitmapSource::Transform,
       margins,
       {7, 8, 9, 10}},
      {"in a comment",
       Route::Bmp,
       1,
       {{transform, "gsave\r\n% 5 5 translate 9 9 scale\r\n"}},
       BitmapSource::InsideBox,
       margins,
       inside},
      {"in a procedure",
       Route::ImageData,
       1,
       {{transform, "/p { 5 5 translate 9 9 scale } def"}},
       BitmapSource::InsideBox,
       margins,
       inside},
      {"a zero scale does not count",
       Route::Bmp,
       1,
       {{transform, transform + " 5 5 translate 0 9 scale"}},
       BitmapSource::Transform,
       margins,
       inside},
      {"reals and a plus sign",
       Route::Bmp,
       1,
       {{transform, "gsave +1.5 .5 translate 6.4e1 48. scale"}},
       BitmapSource::Transform,
       margins,
       {1.5, 0.5, 64, 48}},
      {"only before EndPageSetup",
       Route::Bmp,
       1,
       {{transform, "gsave"}, {"%%BeginPageSetup", "%%BeginPageSetup\r\n5 5 translate 9 9 scale"}},
       BitmapSource::InsideBox,
       margins,
       inside},
      {"after the ImageData line",
       Route::ImageData,
       1,
       {{"%%BeginBinary", "5 5 translate 9 9 scale\r\n%%BeginBinary"}},
       BitmapSource::Transform,
       margins,
       inside},
      // The filter's search passes over "BBoundingBox" and finds the real box.
      {"a BBoundingBox before the box",
       Route::Bmp,
       1,
       {{"%%BoundingBox", "%%BBoundingBox: 50 50 60 60\r\n%%BoundingBox"}},
       BitmapSource::Transform,
       margins,
       inside},
  };
  for (const auto& c : cases) {
    // What is not set here stays at the writer's defaults, which put the box at 0, 0 and print at
    // 72 dpi; the expected numbers depend on both.
    epswriter::Options options;
    options.route = c.route;
    options.inset = c.inset;
    std::string eps = epswriter::WriteEps(epswriter::Gradient(kWidth, kHeight, 8, 1), options);
    for (const auto& [from, to] : c.edits) {
      eps = Edited(eps, from, to);
      // If from is not in the file, Edited returns the text unchanged; a replacement with new
      // wording is then missing and the case stops here.
      ASSERT_NE(eps.find(to), std::string::npos) << c.name;
    }
    const meps::PagePlacement placement = ReadPlacement(eps);
    EXPECT_EQ(placement.source, c.source) << c.name;
    EXPECT_EQ(placement.frame, c.frame) << c.name;
    ExpectRectNear(placement.bitmap, c.bitmap, c.name);
  }
}

// Every layout the filter reads places the bitmap the same way.
TEST(PagePlacement, LayoutsOfTheHeader) {
  // A box at 20, 30 away from the page's origin gives one expected result for all layouts: the
  // frame at 19, 31 and the bitmap at 21, 31.
  const auto options = [](Route route, epswriter::LineEnd lineEnd) {
    epswriter::Options o;
    o.route = route;
    o.lineEnd = lineEnd;
    o.boxLeft = 20;
    o.boxBottom = 30;
    return o;
  };
  // The settings that make each layout are filled in below by index, so the order of these rows
  // must not change on its own.
  std::vector<std::pair<const char*, epswriter::Options>> cases = {
      {"note block", options(Route::Bmp, epswriter::LineEnd::CrLf)},
      {"four planes", options(Route::Bmp, epswriter::LineEnd::CrLf)},
      {"TIFF preview", options(Route::Bmp, epswriter::LineEnd::CrLf)},
      {"ImageData, LF, extras after the image", options(Route::ImageData, epswriter::LineEnd::Lf)},
      {"duotone and path before the image", options(Route::ImageData, epswriter::LineEnd::Cr)},
  };
  cases[0].second.noteBlock = true;
  cases[2].second.tiffPreview = true;
  // Both get the same extras; they differ in their line ends and in the place of the extras, which
  // is set for index 3 alone.
  for (const std::size_t i : {3u, 4u}) {
    cases[i].second.duotone = std::vector<uint8_t>{1, 2, 3};
    cases[i].second.clippingPath =
        epswriter::ClippingPath{{{'m', {9, 9}}, {'l', {30, 9}, true}}, {}};
    cases[i].second.clipImage = true;
  }
  cases[3].second.extrasPlace = epswriter::ExtrasPlace::AfterImage;
  for (const auto& [name, o] : cases) {
    // The case's name decides this, as the planes belong to the picture and not to the options;
    // renaming the case would turn it into a plain one.
    const bool fourPlane = std::string(name).starts_with("four");
    const meps::PagePlacement placement = ReadPlacement(epswriter::WriteEps(
        epswriter::Gradient(kWidth, kHeight, 8, fourPlane ? 4 : 1, fourPlane), o));
    // The parentheses keep the macro from splitting the braces at their commas. Exact comparison
    // works because every number is whole at 72 dpi.
    EXPECT_EQ(placement.frame, (PageRect{19, 31, 66, 50})) << name;
    EXPECT_EQ(placement.source, BitmapSource::Transform) << name;
    EXPECT_EQ(placement.bitmap, (PageRect{21, 31, 64, 48})) << name;
  }
}

// Each case damages one thing in a file that is otherwise as the writer makes it, so the failure
// can be put down to that edit.
TEST(PagePlacement, HeadersTheFilterWouldRefuse) {
  const std::string eps = epswriter::WriteEps(epswriter::Gradient(kWidth, kHeight, 8, 1));
  const struct {
    const char* name;
    std::string from;
    std::string to;
  } cases[] = {
      {"no bounding box", "%%BoundingBox: 0 0 66 50", "%%Box"},
      {"three numbers in the box", "%%BoundingBox: 0 0 66 50", "%%BoundingBox: 0 0 66"},
      {"no @rax", "@rax %Frame", "%Frame"},
      {"no @BMP", "@BMP", "@BNP"},
      {"the @BMP line without its numbers", "64 48 8 1 0 0", "64 48 8 1"},
  };
  for (const auto& c : cases) {
    const std::string edited = Edited(eps, c.from, c.to);
    // An edit that matched nothing would leave a good file, and the missing exception would then
    // point to the wrong cause.
    ASSERT_NE(edited, eps) << c.name;
    EXPECT_THROW(ReadPlacement(edited), meps::Failure) << c.name;
  }
}
