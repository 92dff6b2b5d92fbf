// Resizing a decoded picture with a filter: an area average where a side
// shrinks, bilinear interpolation where it grows. Unlike the filter's
// resampling, which drops rows and pixels, every source pixel counts.
#pragma once

#include <cstdint>

#include "picture/picture.h"

namespace meps {

// At most this many pixels a side: it keeps the weights' common
// denominators (twice the side when enlarging) small enough for the sums to
// stay exact in 64 bits.
inline constexpr int32_t kMaxResizedSide = 65535;

// At most this many pixels in all (1 GiB at four bytes a pixel), so that a
// mistyped size fails at once instead of running out of memory.
inline constexpr int64_t kMaxResizedPixels = int64_t{1} << 28;

// What a picture of kind is once resized: bilevel and 2- and 4-bit grey become 8-bit grey, since
// averaged pixels take the levels between; the rest stay as they are.
PixelKind ResizedKind(PixelKind kind);

// picture at width x height (each at least 1), of ResizedKind, its
// resolutions scaled. Per axis: where the side shrinks or stays, each pixel
// is the average of the source area it covers, partly covered source
// pixels weighted by the part; where it grows, bilinear between the two
// nearest source pixel centres, the edges held. CMYK is filtered channel by
// channel; RGBA with its colours weighted by alpha (premultiplied), so that
// the colour of transparent pixels does not bleed into their neighbours.
// Every result is the exact weighted mean rounded half up. Throws Failure
// for a picture too large for that exactness.
Picture Resized(const Picture& picture, int32_t width, int32_t height);

}  // namespace meps
