// Thumbnails from the TIFF or WMF preview of a DOS EPS file, read by the
// host's own filters.
#pragma once

#include "host/fltclipdata.h"
#include "record/status.h"
#include "stream/eps_stream.h"

// Fills the record's header fields from the preview, through a stream of
// its own: 1, or 0 with the code in errorCode.
int32_t ReadThumbnailHeader(FLTCLIPDATA& record);

// Has the host's filter import the preview of stream's file into the
// record's importResult (or, with flagNoThumbnailImport, fails at once).
Status ImportThumbnail(FLTCLIPDATA& record, CMEPSStream& stream);
