// The extras block an import attaches to the record (its layout in
// host/extras_layout.h): the duotone bytes and the clipping path, taken
// apart; and the path as SVG and JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/extras_layout.h"
#include "read/filter_session.h"
#include "read/page_placement.h"

namespace meps {

enum class PointType : uint8_t {
  Move = pathMove,
  LineEnd = pathLineEnd,
  CurveEnd = pathCurveEnd,
  ControlPoint = pathControlPoint
};

// x and y in millionths of the bitmap's width and height, from its
// bottom-left corner, y upward.
struct PathPoint {
  uint8_t nodeFlag = 0;
  uint8_t closeFlag = 0;
  uint8_t caseFlag = 0;  // 1: the operator was lower case
  PointType type = PointType::Move;
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PathPoint&) const = default;
};

struct ClippingPath {
  std::string caption;
  std::vector<PathPoint> points;
};

struct Extras {
  std::optional<std::vector<uint8_t>> duotone;  // the block's bytes as in the file
  std::optional<ClippingPath> path;
};

// The block's bytes, as long as its size field says.
std::span<const uint8_t> ExtrasBytes(const uint8_t* block);

// Throws Failure when the block or a chunk is malformed. Chunks of other
// tags are passed over.
Extras ParseExtras(std::span<const uint8_t> block);

// The extras of the file under session, whose header reads as header: an
// import of the first two data rows, thrown away, attaches the block as a
// whole import would, since the filter attaches it before it reads a row;
// so it comes also when the pixel data is cut short after the extras.
Extras ImportExtras(FilterSession& session, const Header& header);

std::string_view TypeName(PointType type);  // move, line, curve, control

// A point in the picture's pixels, from the top left, y down.
double PixelX(const PathPoint& point, const PixelMapping& pixels);
double PixelY(const PathPoint& point, const PixelMapping& pixels);

// The path in the picture's pixels, from the top left, y down, for a
// picture of the mapping's size. Curves are cubic Bezier curves through
// the two control points. Throws Failure for a path that starts without a
// move or has control points without their curve end.
std::string SvgPathData(const ClippingPath& path, const PixelMapping& pixels);
std::string ClippingPathSvg(const ClippingPath& path, const PixelMapping& pixels);
nlohmann::ordered_json ClippingPathJson(const ClippingPath& path, const PixelMapping& pixels);

}  // namespace meps
