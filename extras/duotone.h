// The paint program's duotone block as a "toud" chunk.
#pragma once

#include "extras/chunk.h"
#include "stream/eps_stream.h"

// The chunk, or none; searches from where the stream's cursor stands.
Chunk ReadDuotone(CMEPSStream& stream);
