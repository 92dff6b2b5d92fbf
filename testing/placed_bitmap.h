// A bitmap as the EPS writer places it on the page: inset points inside a
// bounding box whose corner is (boxLeft, boxBottom), printed at dpi.
#pragma once

#include <cstdint>

#include "eps_writer/eps_writer.h"

struct PlacedBitmap {
  epswriter::Route route = epswriter::Route::Bmp;
  int32_t boxLeft = 0;
  int32_t boxBottom = 0;
  int32_t inset = 1;
  int32_t dpi = 72;

  epswriter::Options Options() const {
    epswriter::Options options;
    options.route = route;
    options.boxLeft = boxLeft;
    options.boxBottom = boxBottom;
    options.inset = inset;
    options.dpi = dpi;
    return options;
  }
  // The bitmap's bottom-left corner on the page, and its pixels' size.
  double Left() const { return boxLeft + inset; }
  double Bottom() const { return boxBottom + inset; }
  double PointsPerPixel() const { return 72.0 / dpi; }
};
