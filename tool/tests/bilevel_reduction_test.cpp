// 1-bit pictures reduced by the tool: --resample and meps thumbnail show
// only the picture's own pixels, whatever the width, never the fill bits
// that end each row of the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "testing/picture_files.h"
#include "tool/tests/tool_run.h"

namespace {

epswriter::Image White(int32_t width, int32_t height) {
  return epswriter::BilevelColumns(width, height, [](int32_t) { return true; });
}

// Each row of a bilevel or 8-bit grey picture as W for white, B for black
// and ? for a grey between.
std::vector<std::string> Shades(const meps::Picture& picture) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < picture.height; ++y) {
    std::string row;
    const uint8_t* pixels = picture.Row(y);
    for (int32_t x = 0; x < picture.width; ++x) {
      if (picture.kind == meps::PixelKind::Bilevel) {
        row += (pixels[x / 8] & (0x80 >> (x % 8))) != 0 ? 'W' : 'B';
      } else {
        row += pixels[x] == 255 ? 'W' : pixels[x] == 0 ? 'B' : '?';
      }
    }
    rows.push_back(row);
  }
  return rows;
}

// in.eps through meps with args before it and out.png after, read back.
meps::Picture PngOf(const TempFolder& dir, std::vector<std::string> args) {
  args.push_back((dir / "in.eps").string());
  args.push_back((dir / "out.png").string());
  const ProcessResult run = RunTool(args);
  if (run.status != 0) throw std::runtime_error("meps failed: " + run.err);
  return ReadPng(dir / "out.png").picture;
}

void ExpectAllWhite(const meps::Picture& picture, meps::Size size) {
  ASSERT_EQ(picture.width, size.width);
  ASSERT_EQ(picture.height, size.height);
  for (const std::string& row : Shades(picture)) {
    EXPECT_EQ(row, std::string(static_cast<std::size_t>(size.width), 'W'));
  }
}

std::vector<int32_t> Widths() {
  std::vector<int32_t> widths;
  for (int32_t width = 1; width <= 17; ++width) widths.push_back(width);
  widths.push_back(1001);
  return widths;
}

TEST(BilevelReduction, AWhitePictureStaysWhiteAtEveryWidth) {
  for (const int32_t width : Widths()) {
    SCOPED_TRACE("width " + std::to_string(width));
    const int32_t height = width == 1001 ? 600 : 6;
    const TempFolder dir;
    WriteFile(dir / "in.eps", epswriter::WriteEps(White(width, height)));
    // A size of at least 2 x 2 pixels, all of them smaller than the
    // picture's but where it is 2 wide or less.
    const meps::Size resampled =
        width == 1001 ? meps::Size{512, 300} : meps::Size{std::max(2, width * 2 / 3), 4};
    if (width >= 2) {
      ExpectAllWhite(
          PngOf(dir, {"convert", "--resample",
                      std::to_string(resampled.width) + "x" + std::to_string(resampled.height)}),
          resampled);
    }
    const int32_t side = width == 1001 ? 256 : 4;
    const meps::Picture thumbnail = PngOf(dir, {"thumbnail", "--size", std::to_string(side)});
    EXPECT_LE(std::max(thumbnail.width, thumbnail.height), side);
    ExpectAllWhite(thumbnail, {thumbnail.width, thumbnail.height});
  }
}

TEST(BilevelReduction, ResampledByWholePixels) {
  // White, then black from column 10 on but for the last column.
  const TempFolder dir;
  WriteFile(dir / "in.eps", epswriter::WriteEps(epswriter::BilevelColumns(
                                20, 10, [](int32_t x) { return x < 10 || x == 19; })));
  const std::vector<std::string> rows(5, "WWWWWBBBBW");
  EXPECT_EQ(Shades(PngOf(dir, {"convert", "--resample", "10x5"})), rows);
}

}  // namespace
