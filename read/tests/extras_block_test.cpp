// The extras block taken apart, from blocks built here byte by byte, and
// the clipping path as SVG path data.
#include "read/extras_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/errors.h"

namespace {

using Bytes = std::vector<uint8_t>;
using meps::PathPoint;
using meps::PointType;

// Appends the value lowest byte first, whatever the byte order of the host: 0x12345678 goes out as
// 78 56 34 12. Each cast keeps just the low 8 bits of the shifted value.
void Put32(Bytes& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The length word counts the body alone, not itself or the tag, and nothing pads the end: a body
// of 3 bytes makes a chunk of 4 + 4 + 3 = 11. The tag must be four characters long, as it is
// copied unchecked.
Bytes Chunk(const std::string& tag, const Bytes& body) {
  Bytes chunk;
  Put32(chunk, static_cast<uint32_t>(body.size()));
  chunk.insert(chunk.end(), tag.begin(), tag.end());
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

// Joins the chunks as they are, so a test may pass loose bytes in place of a well-formed chunk.
// The size word covers the whole block, itself and the version included: one chunk of 9 bytes
// gives 9 + 8 = 17.
Bytes Block(const std::vector<Bytes>& chunks, uint32_t version = 1) {
  Bytes body;
  for (const Bytes& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
  Bytes block;
  Put32(block, static_cast<uint32_t>(body.size() + 8));
  Put32(block, version);
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

// The body of an "htap" chunk: its fixed words, the caption padded to a
// multiple of 4 (bytes past the zero set to 0xEE, as they are not
// written), the count, 1, the points.
Bytes PathBody(const std::string& caption, const std::vector<PathPoint>& points, uint32_t count) {
  Bytes body;
  // Five words make 20 bytes, a multiple of 4, so measuring the whole body below pads the caption
  // just as if it were measured alone.
  for (const uint32_t word : {2304u, 1u, 1u, 0xEEEEEEEEu, 1u}) Put32(body, word);
  body.insert(body.end(), caption.begin(), caption.end());
  // The zero goes in before the padding is measured: "abc" then needs none, while "abcd" grows to
  // 8 bytes with three of 0xEE.
  body.push_back(0);
  while (body.size() % 4 != 0) body.push_back(0xEE);
  // The count comes from the caller and not from the points, so that a test can claim 4 points and
  // hold 3.
  Put32(body, count);
  Put32(body, 1);
  for (const PathPoint& p : points) {
    // A point takes 16 bytes: eight single ones, with the type at offset 5, then x and y.
    for (const uint8_t byte : {uint8_t{0}, uint8_t{0}, p.nodeFlag, p.closeFlag, p.caseFlag,
                               static_cast<uint8_t>(p.type), uint8_t{0xEE}, uint8_t{0xEE}}) {
      body.push_back(byte);
    }
    Put32(body, static_cast<uint32_t>(p.x));
    Put32(body, static_cast<uint32_t>(p.y));
  }
  return body;
}

Bytes PathChunk(const std::string& caption, const std::vector<PathPoint>& points) {
  return Chunk("htap", PathBody(caption, points, static_cast<uint32_t>(points.size())));
}

// A closed square from the bottom-left corner of the picture: move, lower-
// case line, upper-case line closing the subpath.
const std::vector<PathPoint> kSquare = {{1, 1, 0, PointType::Move, 0, 0},
                                        {1, 0, 1, PointType::LineEnd, 1000000, 0},
                                        {0, 1, 0, PointType::LineEnd, 1000000, 1000000}};

const std::vector<PathPoint> kCurve = {{1, 0, 0, PointType::Move, 0, 500000},
                                       {0, 0, 1, PointType::ControlPoint, 250000, 1000000},
                                       {0, 0, 1, PointType::ControlPoint, 750000, 1000000},
                                       {1, 0, 1, PointType::CurveEnd, 1000000, 500000}};

// A 64 x 48 picture drawn where the filter's frame lies: millionths of the
// picture itself.
const meps::PixelMapping kPicture({0, 0, 64, 48}, {0, 0, 64, 48}, 64, 48);

}  // namespace

// The duotone chunk of 3 bytes leaves the path chunk at an unaligned
// offset.
TEST(ExtrasBlock, BothChunksBackToBack) {
  // The path chunk starts at 8 + 11 = 19, after the block's two words and the duotone chunk.
  const Bytes block = Block({Chunk("toud", {0x0A, 0x1B, 0xFF}), PathChunk("Clip", kSquare)});
  // Only the pointer is passed here, so the length has to come from the block's own size word.
  const meps::Extras extras = meps::ParseExtras(meps::ExtrasBytes(block.data()));
  EXPECT_EQ(extras.duotone, Bytes({0x0A, 0x1B, 0xFF}));
  ASSERT_TRUE(extras.path.has_value());
  EXPECT_EQ(extras.path->caption, "Clip");
  EXPECT_EQ(extras.path->points, kSquare);
}

TEST(ExtrasBlock, CaptionPaddingAndChunksAlone) {
  // Lengths 0, 4 and 8 take the zero and three bytes of padding, length 3 the zero alone. Padding
  // left out of the reckoning would shift the count and the points behind it.
  for (const std::string caption : {"", "abc", "abcd", "Clipping"}) {
    SCOPED_TRACE(caption);
    const meps::Extras extras = meps::ParseExtras(Block({PathChunk(caption, kCurve)}));
    EXPECT_FALSE(extras.duotone.has_value());
    ASSERT_TRUE(extras.path.has_value());
    EXPECT_EQ(extras.path->caption, caption);
    EXPECT_EQ(extras.path->points, kCurve);
  }
  const meps::Extras duotone = meps::ParseExtras(Block({Chunk("toud", {1, 2})}));
  EXPECT_EQ(duotone.duotone, Bytes({1, 2}));
  EXPECT_FALSE(duotone.path.has_value());
}

// The unknown body of 5 bytes puts the next chunk at 8 + 13 = 21, which is found only by stepping
// over the first one by its length word.
TEST(ExtrasBlock, OtherTagsArePassedOver) {
  const meps::Extras extras =
      meps::ParseExtras(Block({Chunk("xxxx", {9, 9, 9, 9, 9}), Chunk("toud", {7})}));
  EXPECT_EQ(extras.duotone, Bytes({7}));
}

TEST(ExtrasBlock, MalformedBlocksAreRefused) {
  Bytes wrongSize = Block({Chunk("toud", {1})});
  // The block is 17 bytes long, so changing the lowest byte of the size word is enough to make it
  // disagree.
  wrongSize[0] = 99;
  Bytes badType = PathBody("Clip", kSquare, 3);
  // The last point fills the final 16 bytes and its type is at offset 5, so the type lies 16 - 5 =
  // 11 bytes from the end.
  badType[badType.size() - 11] = 4;
  // Block works out the outer size itself, so apart from the first case that size is right and the
  // refusal comes from the defect named. The 24 letters of the caption case cover the 20 bytes of
  // fixed words and 4 of caption, with no zero among them.
  const struct {
    const char* name;
    Bytes block;
  } cases[] = {
      {"size field against the bytes", wrongSize},
      {"another version", Block({Chunk("toud", {1})}, 2)},
      {"a chunk past the end", Block({{5, 0, 0, 0, 't', 'o', 'u', 'd', 1}})},
      {"a chunk header cut off", Block({{1, 0, 0}})},
      {"a path chunk too short for its header", Block({Chunk("htap", Bytes(10, 0))})},
      {"more points counted than held", Block({Chunk("htap", PathBody("Clip", kSquare, 4))})},
      {"a caption without its zero", Block({Chunk("htap", Bytes(24, 'a'))})},
      {"an unknown point type", Block({Chunk("htap", badType)})},
      {"two duotone chunks", Block({Chunk("toud", {1}), Chunk("toud", {2})})},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(meps::ParseExtras(c.block), meps::Failure) << c.name;
  }
}

// 64 x 48 pixels: y runs down from the top.
TEST(ExtrasBlock, SvgPathData) {
  const PathPoint lonelyMove{0, 1, 0, PointType::Move, 500000, 500000};
  const PathPoint lineEnd{1, 0, 1, PointType::LineEnd, 0, 0};
  const PathPoint control{0, 0, 1, PointType::ControlPoint, 0, 0};
  // With this picture x is millionths times 64 and y is 48 less millionths times 48: 333333 gives
  // 21.333, and 1000 gives 48 - 0.048 = 47.952.
  const struct {
    const char* name;
    std::vector<PathPoint> points;
    const char* data;  // null: refused
  } cases[] = {
      {"closed square", kSquare, "M 0 48 L 64 48 L 64 0 Z"},
      {"curve", kCurve, "M 0 24 C 16 0 48 0 64 24"},
      {"a move closed alone", {lonelyMove}, "M 32 24 Z"},
      {"fractions", {{1, 0, 0, PointType::Move, 333333, 1000}}, "M 21.333 47.952"},
      {"no move first", {lineEnd}, nullptr},
      {"a control point without its curve end", {kCurve[0], control, lineEnd}, nullptr},
      {"three control points", {kCurve[0], control, control, control}, nullptr},
      {"ends inside a curve", {kCurve[0], control}, nullptr},
  };
  for (const auto& c : cases) {
    const meps::ClippingPath path{"", c.points};
    if (c.data == nullptr) {
      EXPECT_THROW(meps::SvgPathData(path, kPicture), meps::Failure) << c.name;
    } else {
      EXPECT_EQ(meps::SvgPathData(path, kPicture), c.data) << c.name;
    }
  }
}

TEST(ExtrasBlock, PathAsJsonAndSvgDocument) {
  const meps::ClippingPath path{"A & B", kSquare};
  const nlohmann::ordered_json json = meps::ClippingPathJson(path, kPicture);
  // The ampersand stays bare in JSON but must be escaped in the title of the SVG document, which
  // is XML.
  EXPECT_EQ(json["caption"], "A & B");
  EXPECT_EQ(json["svgPath"], "M 0 48 L 64 48 L 64 0 Z");
  ASSERT_EQ(json["points"].size(), 3u);
  EXPECT_EQ(json["points"][1]["type"], "line");
  EXPECT_EQ(json["points"][1]["x"], 1000000);
  EXPECT_EQ(json["points"][1]["xPixels"], 64.0);
  EXPECT_EQ(json["points"][1]["yPixels"], 48.0);
  EXPECT_EQ(json["points"][1]["caseFlag"], 1);
  const std::string svg = meps::ClippingPathSvg(path, kPicture);
  EXPECT_NE(svg.find("viewBox=\"0 0 64 48\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("<title>A &amp; B</title>"), std::string::npos) << svg;

  // Drawn one point inside a 66 x 50 box whose frame starts a point left of
  // it: every output goes through the mapping.
  const meps::PixelMapping inset({-1, 1, 66, 50}, {1, 1, 64, 48}, 64, 48);
  const nlohmann::ordered_json moved = meps::ClippingPathJson(path, inset);
  // The box begins at -1, two points left of the picture at 1, hence x = -2, and its width of 66
  // reaches 64. Both bottoms lie at 1, hence y = 48, and the height of 50 reaches 48 - 50 = -2.
  EXPECT_EQ(moved["svgPath"], "M -2 48 L 64 48 L 64 -2 Z");
  EXPECT_EQ(moved["points"][2]["xPixels"], 64.0);
  EXPECT_EQ(moved["points"][2]["yPixels"], -2.0);
  EXPECT_NE(meps::ClippingPathSvg(path, inset).find("M -2 48 L 64 48 L 64 -2 Z"),
            std::string::npos);
}
