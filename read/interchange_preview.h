// The interchange preview: the bitmap that DSC puts in PostScript comments
// between "%%BeginPreview: width height depth lines" and "%%EndPreview"
// (what `epstool -i` adds), which the filter does not read.
#pragma once

#include <cstdint>
#include <optional>

#include "picture/picture.h"
#include "read/eps_input.h"

namespace meps {

// The preview must begin within this many bytes of the PostScript start:
// DSC places it right after the header comments, so a longer search would
// only read the pixel data of a file that has none.
inline constexpr std::size_t kInterchangeSearchBytes = 256 * 1024;

// At most this many bytes of samples (a 4096 x 2048 preview of 8 bits),
// so that a header claiming more costs no more than that.
inline constexpr uint64_t kMaxInterchangeBytes = 8u << 20;

struct InterchangePreview {
  Picture picture;
  int32_t depth = 0;  // bits a sample in the file
};

// The preview as 8-bit grey, rows top first: the samples count ink (0 is
// white, the largest value of the depth black), rows are padded to whole
// bytes. None when there is no preview, its header is not four whole
// numbers of a depth of 1, 2, 4 or 8, or its lines do not hold every row.
std::optional<InterchangePreview> ReadInterchangePreview(const EpsInput& input);

}  // namespace meps
