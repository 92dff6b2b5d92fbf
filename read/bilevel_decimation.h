// 1-bit pictures reduced as the filter reduces those of whole bytes a
// pixel. The filter's resampler steps through 1-bit rows a byte at a time,
// so it samples the fill bits of each row's last byte (a black stripe down
// the right of a picture whose width is no multiple of 8) and moves edges.
// Hosts may rely on that rule, so the filter keeps it; the tool reads a
// 1-bit picture whole instead (an eighth of a byte a pixel) and drops
// pixels and rows here.
#pragma once

#include <cstdint>

#include "picture/picture.h"

namespace meps {

// The source pixel (or row) that the k-th of target keeps of source, as
// the filter's accumulators pick them: ceil((k + 1) * source / target) - 1,
// so that the last is always kept.
int32_t KeptSourceIndex(int32_t k, int32_t source, int32_t target);

// picture, bilevel with its rows top first, decimated to size (at most its
// own): column k is source column KeptSourceIndex(k, width, size.width),
// and rows are picked as the filter counts them, in the file's order: from
// the bottom, or from the top where the file's rows stand top down.
Picture DecimatedBilevel(const Picture& picture, Size size, bool rowsTopDown);

}  // namespace meps
