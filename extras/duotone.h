// The paint program's duotone block as a "toud" chunk.
#pragma once

#include <string_view>

#include "extras/chunk.h"
#include "stream/eps_stream.h"

inline constexpr std::string_view kDuotoneKeyword = "MosaicWerkBegin";

// The chunk, or none; searches from where the stream's cursor stands.
Chunk ReadDuotone(CMEPSStream& stream);
