// The printed size a header states and the frame the clipping path's
// millionths count in, derived once for the header read and for readers
// that place the path in pixels.
#pragma once

#include <cstdint>

#include "header/header_scan.h"

// Inches in single precision, as files were written with.
struct PrintedInches {
  float x = 0;
  float y = 0;
};

// On the "@BMP" route from the parameter line's printed size, on the
// "ImageData" route from the pixels and the line resolution.
PrintedInches PrintedInchesOf(const HeaderNumbers& n);

// The product in single precision, rounded half away from zero.
int32_t PointsOf(float inches);

// In points: with the box's one-point margins, the box from (llx - 1,
// lly + 1); otherwise the printed size from the page's origin.
struct PathFrame {
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t scaleX = 0;
  int32_t scaleY = 0;
};

// Whether the printed width in points lies within one point of the box's
// width less its two margins, in wrapping 32-bit arithmetic.
bool BoxHasMargins(int32_t llx, int32_t urx, PrintedInches printed);

PathFrame PathFrameOf(int32_t llx, int32_t lly, int32_t urx, int32_t ury, PrintedInches printed);
