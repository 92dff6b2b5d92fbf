// The extras block the host receives: the duotone block and the clipping
// path of the file, each as a tagged chunk, built from a stream.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "extras/clipping_path.h"
#include "extras/duotone.h"
#include "stream/eps_stream.h"

struct Extras {
  // The block for the record's extras field, or null when the file has
  // neither chunk.
  std::unique_ptr<uint8_t[]> block;
  // A duotone block was read: its rows are delivered in reverse order.
  bool hasDuotone = false;
};

// The keywords ReadExtras searches for, each of which may run to the end of
// the data when the file lacks it.
inline constexpr std::array<std::string_view, 2> kExtrasKeywords = {kDuotoneKeyword, kPathKeyword};

// Searches from the PostScript start for the duotone block and then, from
// where that search stopped, for the clipping path.
Extras ReadExtras(CMEPSStream& stream, const PathPlacement& placement);
