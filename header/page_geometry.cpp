/*
 * Converts a header's print numbers to inches and points, then picks the clipping path's frame:
 * the bounding box when its width fits the print plus margins, otherwise the printed size.
 */
#include "header/page_geometry.h"

#include <cmath>

#include "support/int32_math.h"

PrintedInches PrintedInchesOf(const HeaderNumbers& n) {
  if (n.route == HeaderRoute::Bmp) {
    return {static_cast<float>(n.printWidth) / 254000.0f,
            std::fabs(static_cast<float>(n.printHeight)) / 254000.0f};
  }
  // At 11811024 pixels per kilometre, which is 300 per inch, 300 pixels give one inch.
  const auto inchesAt = [](int32_t pixels, int32_t resolution) {
    return static_cast<float>(static_cast<double>(pixels) * 1000000.0 /
                              (static_cast<double>(resolution) * 25.4));
  };
  return {inchesAt(n.imageWidth, n.lineResX), inchesAt(n.imageHeight, n.lineResY)};
}

int32_t PointsOf(float inches) {
  return RoundHalfAwayFromZero(static_cast<double>(inches * 72.0f));
}

bool BoxHasMargins(int32_t llx, int32_t urx, PrintedInches printed) {
  // A 100-point print in a box from 0 to 102 gives d = 0; 99 and 101 points pass too.
  const int32_t d = WrappingAdd(WrappingAdd(WrappingSub(PointsOf(printed.x), urx), llx), 2);
  return d > -2 && d < 2;
}

PathFrame PathFrameOf(int32_t llx, int32_t lly, int32_t urx, int32_t ury, PrintedInches printed) {
  if (BoxHasMargins(llx, urx, printed)) {
    return {WrappingSub(llx, 1), WrappingAdd(lly, 1), WrappingSub(urx, llx), WrappingSub(ury, lly)};
  }
  return {0, 0, PointsOf(printed.x), PointsOf(printed.y)};
}
