// Which part of the image an import delivers for the host's cropRect. The
// import plan and the meps tool both take it from here.
#pragma once

#include <cstdint>

#include "host/fltclipdata.h"

struct DeliveredCrop {
  enum Kind {
    Whole,    // the request is empty by the Windows rule: the whole image
    Clipped,  // the request clipped to the image
    StandIn,  // less than two columns or two rows overlap: the top-left pixel alone
  };
  Kind kind = Whole;
  RECT edges{};  // inclusive, rows counted from the top
  int32_t Width() const { return edges.right - edges.left + 1; }
  int32_t Height() const { return edges.bottom - edges.top + 1; }
};

// The crop of a width x height image for request. Emptiness and overlap
// follow the Windows rules, while the edges of the result count as
// inclusive: so an overlap of one column is empty, and the stand-in is
// (0, 0, 0, 0).
DeliveredCrop CropOf(const RECT& request, int32_t width, int32_t height);
