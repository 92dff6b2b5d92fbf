// Where the bitmap stands on the page, as the tool reads it from the file,
// and the clipping path's millionths turned into the picture's pixels.
//
// The filter counts path points in millionths of a frame that it derives
// from the bounding box and the printed size (its origin and scale), not
// from where the page draws the bitmap: with the box's one-point margin
// its frame starts a point left of the box and a point above its bottom,
// and without the margin it starts at the page's origin. The pixels come
// from both: page = m / 1e6 * frame extent + frame start, then the page
// point within the rectangle the image is drawn into.
#pragma once

#include <cstdint>

namespace meps {

class EpsInput;

struct BoundingBox {
  int32_t llx = 0;
  int32_t lly = 0;
  int32_t urx = 0;
  int32_t ury = 0;
};

// A rectangle on the page in points: lower-left corner, extents, y upward.
struct PageRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const PageRect&) const = default;
};

// The printed size in inches as the filter holds it, in single precision.
struct PrintedSize {
  float inchesX = 0;
  float inchesY = 0;
};

// The filter's own test: the printed width, rounded to points, lies within
// one point of the box's width less its two one-point margins.
bool BoxHasMargins(const BoundingBox& box, const PrintedSize& printed);

// The frame of the filter's millionths: with margins the whole box, from
// (llx - 1, lly + 1); otherwise the printed size in whole points from the
// page's origin.
PageRect FilterFrame(const BoundingBox& box, const PrintedSize& printed);

enum class BitmapSource {
  Transform,  // the "tx ty translate sx sy scale" before the image
  InsideBox,  // no transform, margins: the printed size one point inside the box
  Frame,      // no transform, no margins: the filter's frame
};

struct PagePlacement {
  BoundingBox box;
  PrintedSize printed;
  PageRect frame;   // FilterFrame of box and printed
  PageRect bitmap;  // where the image is drawn
  BitmapSource source = BitmapSource::Frame;
};

// Where the bitmap stands when the page names no transform.
PageRect FallbackBitmap(const BoundingBox& box, const PrintedSize& printed);

// The bounding box and the printed size through the filter's header scan,
// and the bitmap's transform: the last "tx ty translate sx sy scale" at the
// top level of the page text before the parameter line (from
// "EndPageSetup" on the "@BMP" route, from the bounding box line on the
// "ImageData" route; comments and procedure bodies are passed over, and a
// zero scale does not count). Throws Failure when the scan fails.
PagePlacement ReadPagePlacement(const EpsInput& input);

// Millionths to the pixels of a width x height picture, from its top-left
// corner, y down.
class PixelMapping {
 public:
  // A rectangle without extent gives way to the frame on that axis, and a
  // frame without extent to millionths of the picture itself.
  PixelMapping(const PageRect& frame, const PageRect& bitmap, int32_t width, int32_t height);
  PixelMapping(const PagePlacement& placement, int32_t width, int32_t height)
      : PixelMapping(placement.frame, placement.bitmap, width, height) {}

  double X(int32_t millionths) const;
  double Y(int32_t millionths) const;
  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }

 private:
  PageRect m_frame;
  PageRect m_bitmap;
  int32_t m_width;
  int32_t m_height;
};

}  // namespace meps
