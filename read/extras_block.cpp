/*
 * Takes a size-prefixed block of tagged chunks apart and writes the clipping path found there as
 * SVG or JSON. ImportExtras runs a small import to get the block, ExtrasBytes gives it a length,
 * and ParseExtras walks the chunks, handing a path chunk to ParsePathChunk. The results are
 * copies, so they outlive the session and its record. Both writers go through SvgPathData, which
 * checks the order of the points, so a path that parses can still throw Failure when written.
 */
#include "read/extras_block.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "support/errors.h"

namespace meps {

namespace {

std::string At(std::size_t offset) {
  return " at offset " + std::to_string(offset);
}

// chunk: the whole chunk, its 8 header bytes included.
ClippingPath ParsePathChunk(std::span<const uint8_t> chunk, std::size_t offset) {
  if (chunk.size() < std::size_t{pathCaptionOffset} + 1) {
    throw Failure("clipping path chunk" + At(offset) + " too short for its header");
  }
  const auto captionBegin = chunk.begin() + std::size_t{pathCaptionOffset};
  const auto captionEnd = std::find(captionBegin, chunk.end(), uint8_t{0});
  if (captionEnd == chunk.end()) {
    throw Failure("clipping path chunk" + At(offset) + ": the caption does not end");
  }
  const auto captionLength = static_cast<std::size_t>(captionEnd - captionBegin);
  // The caption and its zero are padded to a multiple of four: a length of 3 takes 4 bytes, a
  // length of 4 takes 8.
  const std::size_t countOffset = std::size_t{pathCaptionOffset} + (captionLength + 4) / 4 * 4;
  if (chunk.size() < countOffset + 8) {
    throw Failure("clipping path chunk" + At(offset) + " ends before its point count");
  }
  const uint32_t count = MepsReadLE32(&chunk[countOffset]);
  // The count fills the first four of these eight bytes; the other four are passed over unread.
  const std::size_t pointsOffset = countOffset + 8;
  // The product is formed in 64 bits so that a huge count cannot wrap round to a matching size.
  // Spare bytes after the last point are refused too, and the loop below can index without further
  // tests.
  if (chunk.size() - pointsOffset != uint64_t{count} * std::size_t{pathRecordSize}) {
    throw Failure("clipping path chunk" + At(offset) + " of " + std::to_string(chunk.size()) +
                  " bytes does not hold its " + std::to_string(count) + " points");
  }
  ClippingPath path{std::string(captionBegin, captionEnd), {}};
  for (std::size_t k = 0; k < count; ++k) {
    const uint8_t* at = &chunk[pointsOffset + std::size_t{pathRecordSize} * k];
    if (at[pathRecordType] > pathControlPoint) {
      throw Failure("point " + std::to_string(k) + " of the clipping path has the unknown type " +
                    std::to_string(at[pathRecordType]));
    }
    path.points.push_back({at[pathRecordNodeFlag], at[pathRecordCloseFlag], at[pathRecordCaseFlag],
                           static_cast<PointType>(at[pathRecordType]),
                           static_cast<int32_t>(MepsReadLE32(at + pathRecordX)),
                           static_cast<int32_t>(MepsReadLE32(at + pathRecordY))});
  }
  return path;
}

// Up to three decimals, without trailing zeros.
std::string Number(double value) {
  char text[64];
  // Three decimals guarantee a decimal point, where the stripping of zeros stops at the latest:
  // 12.500 becomes 12.5, and 100.000 loses its zeros, then its point. to_chars ignores the locale.
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3).ptr;
  std::string_view out(text, static_cast<std::size_t>(end - text));
  while (out.back() == '0') out.remove_suffix(1);
  if (out.back() == '.') out.remove_suffix(1);
  // A tiny negative value such as -0.0004 is rounded and stripped to -0, which is written as plain
  // 0.
  return out == "-0" ? "0" : std::string(out);
}

std::string XmlText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string_view TypeName(PointType type) {
  switch (type) {
    case PointType::Move:
      return "move";
    case PointType::LineEnd:
      return "line";
    case PointType::CurveEnd:
      return "curve";
    case PointType::ControlPoint:
      break;
  }
  return "control";
}

double PixelX(const PathPoint& point, const PixelMapping& pixels) {
  return pixels.X(point.x);
}

double PixelY(const PathPoint& point, const PixelMapping& pixels) {
  return pixels.Y(point.y);
}

// The view owns nothing and lasts only as long as the block, whose first four bytes must be
// readable.
std::span<const uint8_t> ExtrasBytes(const uint8_t* block) {
  return {block, MepsReadLE32(block)};
}

Extras ParseExtras(std::span<const uint8_t> block) {
  if (block.size() < extrasBlockHeaderSize || MepsReadLE32(block.data()) != block.size()) {
    throw Failure("the extras block's size field does not match its " +
                  std::to_string(block.size()) + " bytes");
  }
  if (const uint32_t version = MepsReadLE32(&block[4]); version != extrasBlockVersion) {
    throw Failure("the extras block has the unknown version " + std::to_string(version));
  }
  Extras extras;
  for (std::size_t at = extrasBlockHeaderSize; at < block.size();) {
    if (block.size() - at < extrasChunkHeaderSize) throw Failure("chunk header cut off" + At(at));
    const uint32_t length = MepsReadLE32(&block[at]);
    // length leaves out the chunk's own header. After the check above the subtraction cannot go
    // below zero, and it avoids a sum that might overflow.
    if (length > block.size() - at - extrasChunkHeaderSize) {
      throw Failure("chunk" + At(at) + " runs past the end of the extras block");
    }
    const std::string_view tag(reinterpret_cast<const char*>(&block[at + 4]), 4);
    const std::span<const uint8_t> chunk = block.subspan(at, extrasChunkHeaderSize + length);
    if (tag == MEPS_DUOTONE_TAG || tag == MEPS_PATH_TAG) {
      if (tag == MEPS_DUOTONE_TAG ? extras.duotone.has_value() : extras.path.has_value()) {
        throw Failure("a second \"" + std::string(tag) + "\" chunk" + At(at));
      }
      if (tag == MEPS_DUOTONE_TAG) {
        extras.duotone.emplace(chunk.begin() + extrasChunkHeaderSize, chunk.end());
      } else {
        extras.path = ParsePathChunk(chunk, at);
      }
    }
    // A chunk counts at least its header, so the loop advances even for length 0. With 8 header
    // bytes, a chunk at offset 8 of length 20 leads to offset 36.
    at += chunk.size();
  }
  return extras;
}

// Control points wait in controls until their curve end arrives; the other types are written at
// once. An empty path gives an empty string.
std::string SvgPathData(const ClippingPath& path, const PixelMapping& pixels) {
  std::string data;
  std::vector<const PathPoint*> controls;
  bool started = false;
  const auto append = [&](const char* command, std::initializer_list<const PathPoint*> points) {
    if (!data.empty()) data += ' ';
    data += command;
    for (const PathPoint* point : points) {
      data += ' ' + Number(PixelX(*point, pixels)) + ' ' + Number(PixelY(*point, pixels));
    }
  };
  for (std::size_t k = 0; k < path.points.size(); ++k) {
    const PathPoint& point = path.points[k];
    const bool control = point.type == PointType::ControlPoint;
    if (point.type != PointType::Move && !started) {
      throw Failure("the clipping path does not begin with a move");
    }
    // A curve end needs exactly two waiting control points, a move or line none, and a third
    // control point in a row is refused. So controls[0] and controls[1] exist when the curve is
    // written.
    if ((control && controls.size() == 2) ||
        (!control && controls.size() != (point.type == PointType::CurveEnd ? 2u : 0u))) {
      throw Failure("point " + std::to_string(k) +
                    " of the clipping path breaks a curve's two control points and end");
    }
    switch (point.type) {
      case PointType::Move:
        started = true;
        append("M", {&point});
        break;
      case PointType::LineEnd:
        append("L", {&point});
        break;
      case PointType::ControlPoint:
        controls.push_back(&point);
        // Goes straight to the next point, so the close flag of a control point has no effect.
        continue;
      case PointType::CurveEnd:
        append("C", {controls[0], controls[1], &point});
        controls.clear();
        break;
    }
    // The move that opens a closed subpath carries the close flag too.
    const bool opensSubpath = point.type == PointType::Move && point.nodeFlag != 0;
    if (point.closeFlag != 0 && !opensSubpath) data += " Z";
  }
  if (!controls.empty()) throw Failure("the clipping path ends inside a curve");
  return data;
}

std::string ClippingPathSvg(const ClippingPath& path, const PixelMapping& pixels) {
  const std::string w = std::to_string(pixels.Width());
  const std::string h = std::to_string(pixels.Height());
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
         "\">\n"
         "  <title>" +
         XmlText(path.caption) +
         "</title>\n"
         "  <path d=\"" +
         SvgPathData(path, pixels) +
         "\" fill=\"none\" stroke=\"black\"/>\n"
         "</svg>\n";
}

// Gives the stored integers beside the pixel values, and throws as SvgPathData does when the
// points are out of order.
nlohmann::ordered_json ClippingPathJson(const ClippingPath& path, const PixelMapping& pixels) {
  nlohmann::ordered_json points = nlohmann::ordered_json::array();
  for (const PathPoint& point : path.points) {
    points.push_back({{"type", TypeName(point.type)},
                      {"x", point.x},
                      {"y", point.y},
                      {"xPixels", PixelX(point, pixels)},
                      {"yPixels", PixelY(point, pixels)},
                      {"nodeFlag", point.nodeFlag},
                      {"closeFlag", point.closeFlag},
                      {"caseFlag", point.caseFlag}});
  }
  return {{"caption", path.caption},
          {"width", pixels.Width()},
          {"height", pixels.Height()},
          {"svgPath", SvgPathData(path, pixels)},
          {"points", std::move(points)}};
}

Extras ImportExtras(FilterSession& session, const Header& header) {
  // The edges are inclusive: a height of 100 gives {0, 98, 1, 99}, two columns by two rows.
  const RECT firstRows = {0, header.height - 2, 1, header.height - 1};
  // The outcome is not looked at, since the block can be there although the rows failed.
  session.Import(0, firstRows, nullptr, nullptr);
  const uint8_t* block = session.ExtrasBlock();
  // Parsed while the session still holds the record. Having no block is a normal case and gives
  // Extras with both members empty.
  return block != nullptr ? ParseExtras(ExtrasBytes(block)) : Extras{};
}

}  // namespace meps
