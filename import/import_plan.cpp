#include "import/import_plan.h"

#include "import/delivered_crop.h"
#include "import/row_geometry.h"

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

  const DeliveredCrop crop = CropOf(record.cropRect, width, height);
  plan.m_cropWidth = crop.Width();
  plan.m_cropHeight = crop.Height();
  plan.m_srcWidth = width;
  plan.m_srcHeight = height;
  plan.m_cropLeft = crop.edges.left;
  plan.m_rowsBelow = height - crop.edges.bottom - 1;
  plan.m_bitsPerPixel = bitsPerPixel;
  plan.m_rowBytes = RowBytes(bitsPerPixel, plan.m_cropWidth);
  plan.m_fourPlanes = fourPlanes;
  return Status::Success();
}
