#include "import/import_plan.h"

#include <utility>

#include "import/row_geometry.h"
#include "platform/rect.h"

namespace {

// What the decoders can serve without writing past a row buffer or looping
// without progress; anything else is refused before the start call.
bool IsImportable(int32_t width, int32_t height, int32_t bitsPerPixel, bool fourPlanes) {
  if (width < 0 || height < 0 || bitsPerPixel < 0) return false;
  const int64_t rowBits = int64_t{width} * bitsPerPixel;
  if (rowBits > kMaxRowBits) return false;
  // Rows of no bits would each consume nothing of the file.
  if (rowBits == 0 && height > 0) return false;
  // The four-plane layout stores 4 bytes a pixel.
  return !fourPlanes || bitsPerPixel >= 32;
}

// The host's start call: rows will follow. Only the answer's lowest byte
// counts.
bool HostAgreesToStart(FLTCLIPDATA& record) {
  const FLTROWCALLBACK start = record.rowCallback;
  return start != nullptr && (start(&record, 0, 0, 0, 0, 0, 0, record.callbackContext) & 0xFF) != 0;
}

}  // namespace

Status PlanImport(FLTCLIPDATA& record, int32_t bitsPerPixel, bool fourPlanes, ImportPlan& plan) {
  const int32_t width = record.width;
  const int32_t height = record.height;
  if (!IsImportable(width, height, bitsPerPixel, fourPlanes)) return errorUnsupported;
  if (!HostAgreesToStart(record)) return Status::Failure();

  // Crop edges are inclusive; emptiness and overlap follow the Windows rules.
  RECT request;
  CopyRect(&request, &record.cropRect);
  RECT crop;
  if (IsRectEmpty(&request)) {
    SetRect(&crop, 0, 0, width - 1, height - 1);
    plan.m_cropWidth = width;
    plan.m_cropHeight = height;
  } else {
    RECT image;
    SetRect(&image, 0, 0, width - 1, height - 1);
    IntersectRect(&crop, &image, &request);
    if (crop.left > crop.right) std::swap(crop.left, crop.right);
    if (crop.top > crop.bottom) std::swap(crop.top, crop.bottom);
    plan.m_cropWidth = crop.right - crop.left + 1;
    plan.m_cropHeight = crop.bottom - crop.top + 1;
  }
  plan.m_srcWidth = width;
  plan.m_srcHeight = height;
  plan.m_cropLeft = crop.left;
  plan.m_rowsBelow = height - crop.bottom - 1;
  plan.m_bitsPerPixel = bitsPerPixel;
  plan.m_rowBytes = RowBytes(bitsPerPixel, plan.m_cropWidth);
  plan.m_fourPlanes = fourPlanes;
  return Status::Success();
}
