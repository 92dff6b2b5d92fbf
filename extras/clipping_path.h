// The image's clipping path as an "htap" chunk of point records.
#pragma once

#include <cstdint>
#include <string_view>

#include "extras/chunk.h"
#include "stream/eps_stream.h"

// Where the header read placed the bitmap on the page, in points: path
// coordinates are counted from the origin, in millionths of the extents.
struct PathPlacement {
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t scaleX = 0;
  int32_t scaleY = 0;
};

inline constexpr std::string_view kPathKeyword = "SetClippingRegion";

// The chunk, or none; searches from where the stream's cursor stands.
Chunk ReadClippingPath(CMEPSStream& stream, const PathPlacement& placement);
