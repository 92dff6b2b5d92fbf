// The extras block the host receives: the duotone block and the clipping
// path of the file, each as a tagged chunk, built from a stream.
#pragma once

#include <cstdint>
#include <memory>

#include "extras/clipping_path.h"
#include "stream/eps_stream.h"

struct Extras {
  // The block for the record's extras field, or null when the file has
  // neither chunk.
  std::unique_ptr<uint8_t[]> block;
  // A duotone block was read: its rows are delivered in reverse order.
  bool hasDuotone = false;
};

// Searches from the PostScript start for the duotone block and then, from
// where that search stopped, for the clipping path.
Extras ReadExtras(CMEPSStream& stream, const PathPlacement& placement);
