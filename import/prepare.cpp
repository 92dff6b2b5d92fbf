#include <utility>

#include "filter/filter_objects.h"
#include "header/process_state.h"
#include "header/read_eps_header.h"
#include "import/row_geometry.h"
#include "platform/rect.h"

namespace {

// What the decoders can serve without writing past a row buffer or looping
// without progress; anything else is refused before the start call.
bool IsImportable(int32_t width, int32_t height, int32_t bitsPerPixel) {
  if (width < 0 || height < 0 || bitsPerPixel < 0) return false;
  const int64_t rowBits = int64_t{width} * bitsPerPixel;
  if (rowBits > kMaxRowBits) return false;
  // Rows of no bits would each consume nothing of the file.
  if (rowBits == 0 && height > 0) return false;
  // The four-plane layout stores 4 bytes a pixel.
  return g_planar == 0 || bitsPerPixel >= 32;
}

}  // namespace

int64_t CMEPSFilter::SourceRowBytes() const {
  return (int64_t{m_srcWidth} * m_bitsPerPixel + 7) / 8;
}

int32_t CMEPSFilter::Prepare() {
  m_reverseRows = 0;
  g_planar = 0;
  // The depth the host asked for, taken before the header is read again.
  m_bitsPerPixel = m_record->dataBitsPerPixel;
  if (ReadEpsHeader(*m_record) == 0) return 0;
  const int32_t width = m_record->width;
  const int32_t height = m_record->height;
  if (!IsImportable(width, height, m_bitsPerPixel)) {
    m_record->errorCode = errorUnsupported;
    return 0;
  }

  const FLTROWCALLBACK start = m_record->rowCallback;
  if (start == nullptr ||
      (start(m_record, 0, 0, 0, 0, 0, 0, m_record->callbackContext) & 0xFF) == 0) {
    return 0;
  }

  // Crop edges are inclusive; emptiness and overlap follow the Windows rules.
  RECT request;
  CopyRect(&request, &m_record->cropRect);
  RECT crop;
  if (IsRectEmpty(&request)) {
    SetRect(&crop, 0, 0, width - 1, height - 1);
    m_cropWidth = width;
    m_cropHeight = height;
  } else {
    RECT image;
    SetRect(&image, 0, 0, width - 1, height - 1);
    IntersectRect(&crop, &image, &request);
    if (crop.left > crop.right) std::swap(crop.left, crop.right);
    if (crop.top > crop.bottom) std::swap(crop.top, crop.bottom);
    m_cropWidth = crop.right - crop.left + 1;
    m_cropHeight = crop.bottom - crop.top + 1;
  }
  m_srcWidth = width;
  m_srcHeight = height;
  m_cropLeft = crop.left;
  m_rowsBelow = height - crop.bottom - 1;
  m_rowBytes = RowBytes(m_bitsPerPixel, m_cropWidth);
  return 1;
}
