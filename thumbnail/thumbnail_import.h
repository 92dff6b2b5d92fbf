// Thumbnails from the TIFF or WMF preview of a DOS EPS file, read by the
// host's own filters.
#pragma once

#include <cstdint>

#include "host/fltclipdata.h"

// 1 when the record's header fields were filled from the preview; 0 with
// errorCode set.
int32_t ReadThumbnailHeader(FLTCLIPDATA& record);
