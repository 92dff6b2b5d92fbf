// A small picture of a file, as file managers ask for one, from the
// cheapest source the file offers: its DOS EPS preview, else its
// interchange preview, else the pixel data reduced while it is read.
#pragma once

#include <cstdint>

#include "picture/picture.h"
#include "read/eps_input.h"
#include "read/filter_session.h"

namespace meps {

// The thumbnail of input no larger than side on either side. A preview of
// fewer colours or bits than the pixel data, such as a dithered 1-bit one
// of a colour picture, is a poor likeness: the pixel data is read instead,
// and the preview kept only where that fails. Throws Failure as reading
// the pixel data does.
Picture FittedThumbnail(const FilterLibrary& filter, const EpsInput& input, int32_t side);

}  // namespace meps
