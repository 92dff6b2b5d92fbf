// What a header read finds for the import that follows it, beside the
// record's fields. Each import reads the header into a state of its own,
// which the filter object keeps for the one message, so that imports on
// several threads at once never see each other's; message 3 keeps none.
#pragma once

#include <cstdint>

struct HeaderState {
  // Each image row is stored as four channel rows, one after the other.
  // Written by the "@BMP" route's scan, even when a later step fails; the
  // "ImageData" route leaves it as it finds it.
  bool planar = false;
  // The page point (in points) from which clipping path coordinates are
  // counted, and the page extents taken as the bitmap's full width and
  // height. Written only by a header read that succeeds.
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t scaleX = 0;
  int32_t scaleY = 0;
};
