// Copies the TIFF or WMF preview of a DOS EPS file into a new temporary
// file, for the host's own filter to read.
#pragma once

#include <cstdint>

#include "stream/eps_stream.h"

inline constexpr int32_t kPreviewNameSize = 260;  // UTF-16 units, the zero included

// 1 when at least one byte was copied; name (kPreviewNameSize units) then
// holds the preview file's path, which ends in ".TIF" or ".WMF". A file
// left empty or partial by a failed copy is removed again.
int32_t ExtractPreview(CMEPSStream& stream, char16_t* name);
