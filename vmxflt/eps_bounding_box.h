// The bounding box of the EPS file a preview came from, for a preview that
// leaves its size to the document around it.
#pragma once

#include <optional>

#include "vmxflt/host_filter.h"

struct EpsBoundingBox {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
};

// The first "%%BoundingBox:" comment that gives four numbers, read from the
// beginning of the PostScript section (of a DOS EPS file, the section its
// binary header points to); none when the file cannot be read or has none
// there.
std::optional<EpsBoundingBox> ReadEpsBoundingBox(const ParentFile& file);
