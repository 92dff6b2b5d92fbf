// The plan of an import: which rows and columns of the source are
// delivered, at which depth, in rows of how many bytes.
#pragma once

#include <cstdint>

#include "host/fltclipdata.h"
#include "record/status.h"

struct ImportPlan {
  int32_t m_srcWidth = 0;
  int32_t m_srcHeight = 0;
  int32_t m_cropWidth = 0;   // pixels per delivered row (resampling: the target width)
  int32_t m_cropHeight = 0;  // rows delivered (resampling: the target height)
  int32_t m_cropLeft = 0;    // first source column of the crop
  int32_t m_rowsBelow = 0;   // data rows before the crop's first row in the file
  int32_t m_bitsPerPixel = 0;
  int32_t m_rowBytes = 0;     // bytes per delivered row, the row buffer's size
  bool m_fourPlanes = false;  // each row stored as four channel rows

  // Source bytes of one data row: ceil(m_srcWidth * m_bitsPerPixel / 8).
  int64_t SourceRowBytes() const { return (int64_t{m_srcWidth} * m_bitsPerPixel + 7) / 8; }
};

// After the header was read into record: checks that the decoders can serve
// the image at bitsPerPixel (errorUnsupported), makes the host's start call
// (a refusal fails without a code), then fixes the crop from the record's
// cropRect and the size of a delivered row.
Status PlanImport(FLTCLIPDATA& record, int32_t bitsPerPixel, bool fourPlanes, ImportPlan& plan);
