// Previews as Debian's epstool adds them to a file of the EPS writer's: a
// plain metafile (no placeable header; its window gives the size) with -w,
// a monochrome TIFF with -t4. epstool writes one preview a file, so a file
// with both is joined from the two it makes.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "testing/netpbm.h"
#include "tool/tests/tool_run.h"

namespace {

// Drawn at 72 dpi one point in from the bounding box, which epstool renders
// at 72 dpi: its previews are 42 x 32 pixels.
constexpr int32_t kWidth = 40;
constexpr int32_t kHeight = 30;
constexpr int32_t kBoxWidth = kWidth + 2;
constexpr int32_t kBoxHeight = kHeight + 2;

using Colour = std::array<uint8_t, 3>;
constexpr Colour kRed = {255, 0, 0};
constexpr Colour kGreen = {0, 255, 0};
constexpr Colour kBlue = {0, 0, 255};
constexpr Colour kBlack = {0, 0, 0};

// Red over blue on the left, green over black on the right.
Colour QuadrantColour(bool top, bool left) {
  return top ? (left ? kRed : kGreen) : (left ? kBlue : kBlack);
}

std::string QuadrantsEps() {
  epswriter::Image image{kWidth, kHeight, 8, 3, false, {}};
  for (int32_t row = 0; row < kHeight; ++row) {  // the bottom row first
    for (int32_t x = 0; x < kWidth; ++x) {
      const Colour colour = QuadrantColour(row >= kHeight / 2, x < kWidth / 2);
      image.data.insert(image.data.end(), colour.begin(), colour.end());
    }
  }
  return epswriter::WriteEps(image);
}

uint32_t Le32(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

void Put32(std::string& bytes, std::size_t at, uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The plain EPS file with the preview epstool adds by command.
std::string Epstool(const TempFolder& dir, const std::string& command) {
  const std::filesystem::path in = dir / "plain.eps";
  const std::filesystem::path out = dir / "epstool.eps";
  WriteFile(in, QuadrantsEps());
  const ProcessResult run = RunProgram(
      MEPS_EPSTOOL, {"--quiet", "--gs", MEPS_GHOSTSCRIPT, command, in.string(), out.string()});
  if (run.status != 0) throw std::runtime_error("epstool " + command + " failed: " + run.err);
  return ReadFile(out);
}

// epstool's WMF file with the TIFF section of its TIFF file appended.
std::string BothPreviews(const TempFolder& dir) {
  std::string eps = Epstool(dir, "-w");
  const std::string tiffEps = Epstool(dir, "-t4");
  Put32(eps, 20, static_cast<uint32_t>(eps.size()));
  Put32(eps, 24, Le32(tiffEps, 24));
  return eps + tiffEps.substr(Le32(tiffEps, 20), Le32(tiffEps, 24));
}

// epstool's WMF file with its preview's window records (SETWINDOWORG and
// SETWINDOWEXT, 10 bytes each, right after the 18-byte header) taken out;
// the header's size in words and the section's length shrink with them.
std::string WithoutWindow(const TempFolder& dir) {
  std::string eps = Epstool(dir, "-w");
  const uint32_t start = Le32(eps, 12);
  if (eps.compare(start + 18 + 4, 2, "\x0B\x02") != 0 ||
      eps.compare(start + 28 + 4, 2, "\x0C\x02") != 0) {
    throw std::runtime_error("epstool's metafile does not begin with its window");
  }
  eps.erase(start + 18, 20);
  Put32(eps, start + 6, Le32(eps, start + 6) - 10);
  Put32(eps, 16, Le32(eps, 16) - 20);
  return eps;
}

struct ThumbnailCase {
  const char* name;
  std::string (*make)(const TempFolder&);
  int32_t width;
  int32_t height;
  const char* tupleType;  // of the PAM file: RGB for the WMF preview, GRAYSCALE for the TIFF
};

const ThumbnailCase kThumbnailCases[] = {
    {"a WMF preview", [](const TempFolder& dir) { return Epstool(dir, "-w"); }, kBoxWidth,
     kBoxHeight, "RGB"},
    {"a TIFF preview", [](const TempFolder& dir) { return Epstool(dir, "-t4"); }, kBoxWidth,
     kBoxHeight, "GRAYSCALE"},
    {"both, of which the WMF one is used", &BothPreviews, kBoxWidth, kBoxHeight, "RGB"},
    // The bounding box at the WMF filter's 96 dpi.
    {"a WMF preview without a window", &WithoutWindow, 56, 43, "RGB"},
};

bool Near(const Netpbm& picture, double x, double y, Colour colour) {
  const auto px = static_cast<int32_t>(x * picture.width);
  const auto py = static_cast<int32_t>(y * picture.height);
  for (int32_t c = 0; c < 3; ++c) {
    if (std::abs(picture.Sample(px, py, c) - colour[static_cast<std::size_t>(c)]) > 24) {
      return false;
    }
  }
  return true;
}

// The middle of each quadrant in the colour drawn there.
void ExpectQuadrants(const Netpbm& picture) {
  for (const bool top : {true, false}) {
    for (const bool left : {true, false}) {
      const double x = (1 + (left ? 0.25 : 0.75) * kWidth) / kBoxWidth;
      const double y = (1 + (top ? 0.25 : 0.75) * kHeight) / kBoxHeight;
      EXPECT_TRUE(Near(picture, x, y, QuadrantColour(top, left)))
          << "top " << top << " left " << left;
    }
  }
}

// A monochrome preview of the picture: white margins, a black quadrant.
void ExpectBlackAndWhite(const Netpbm& picture) {
  int black = 0;
  int white = 0;
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      black += picture.Sample(x, y) == 0;
      white += picture.Sample(x, y) == 255;
    }
  }
  EXPECT_GE(black, kWidth * kHeight / 4);
  EXPECT_GE(white, 2 * (kBoxWidth + kBoxHeight));
}

void CheckThumbnail(const ThumbnailCase& c) {
  const TempFolder dir;
  WriteFile(dir / "in.eps", c.make(dir));
  const ProcessResult run = RunTool(
      {"convert", "--thumbnail", (dir / "in.eps").string(), (dir / "thumbnail.pam").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Netpbm picture = ReadNetpbm(dir / "thumbnail.pam");
  EXPECT_EQ(picture.width, c.width);
  EXPECT_EQ(picture.height, c.height);
  ASSERT_EQ(picture.tupleType, c.tupleType);
  if (picture.depth == 3) {
    ExpectQuadrants(picture);
  } else {
    ExpectBlackAndWhite(picture);
  }
}

}  // namespace

TEST(EpstoolPreviews, GiveThumbnails) {
  for (const ThumbnailCase& c : kThumbnailCases) {
    SCOPED_TRACE(c.name);
    CheckThumbnail(c);
  }
}

TEST(EpstoolPreviews, InfoListsEveryPreview) {
  const TempFolder dir;
  const std::string eps = BothPreviews(dir);
  WriteFile(dir / "in.eps", eps);
  const std::string wmf = "preview      WMF, " + std::to_string(Le32(eps, 16)) +
                          " bytes at offset " + std::to_string(Le32(eps, 12));
  const std::string tiff = "preview      TIFF, " + std::to_string(Le32(eps, 24)) +
                           " bytes at offset " + std::to_string(Le32(eps, 20));

  const ProcessResult text = RunTool({"info", (dir / "in.eps").string()});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("  " + wmf + " (thumbnails use this one)\n  " + tiff + "\n"),
            std::string::npos)
      << text.out;

  const ProcessResult json = RunTool({"info", "--json", (dir / "in.eps").string()});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json info = nlohmann::json::parse(json.out);
  EXPECT_EQ(info["preview"]["kind"], "WMF");
  EXPECT_EQ(info["preview"]["offset"], Le32(eps, 12));
  ASSERT_EQ(info["previews"].size(), 2u);
  EXPECT_EQ(info["previews"][0], info["preview"]);
  EXPECT_EQ(info["previews"][1]["kind"], "TIFF");
  EXPECT_EQ(info["previews"][1]["offset"], Le32(eps, 20));
  EXPECT_EQ(info["previews"][1]["length"], Le32(eps, 24));
  EXPECT_EQ(info["previews"][1]["pastEnd"], false);
}

// A file cut inside its last preview, and one whose preview starts beyond
// its end.
TEST(EpstoolPreviews, InfoSaysWhenAPreviewLiesPastTheEnd) {
  const TempFolder dir;
  const std::string eps = BothPreviews(dir);
  std::string beyond = Epstool(dir, "-t4");
  Put32(beyond, 20, static_cast<uint32_t>(beyond.size() + 10));
  const struct {
    const char* name;
    std::string bytes;
    std::size_t pastEnd;  // the preview in the list
  } cases[] = {
      {"cut inside the TIFF preview", eps.substr(0, eps.size() - 1), 1},
      {"a TIFF preview beyond the end", beyond, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "in.eps", c.bytes);
    const ProcessResult text = RunTool({"info", (dir / "in.eps").string()});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("offset " + std::to_string(Le32(c.bytes, 20)) +
                            " (past the end of the file)\n"),
              std::string::npos)
        << text.out;
    const ProcessResult json = RunTool({"info", "--json", (dir / "in.eps").string()});
    const nlohmann::json info = nlohmann::json::parse(json.out);
    ASSERT_EQ(info["previews"].size(), c.pastEnd + 1);
    for (std::size_t i = 0; i <= c.pastEnd; ++i) {
      EXPECT_EQ(info["previews"][i]["pastEnd"], i == c.pastEnd) << i;
    }
  }
}
