// The plain and cropped import: rows from the crop's bottom row upward, one
// row call each.
#include <cstring>
#include <memory>

#include "filter/filter_objects.h"
#include "platform/rect.h"

int32_t CMEPSFilter::Import() {
  AttachExtras();
  if (FindImageData() != 0) {
    // Two digits a byte; line ends do not count, anything else does.
    SkipNonLineEndBytes(int64_t{m_rowsBelow} * 2 * SourceRowBytes());
  }
  const auto buffer = std::make_unique<uint8_t[]>(static_cast<std::size_t>(m_rowBytes));
  const int32_t leftBits = m_bitsPerPixel * m_cropLeft;
  for (int32_t i = 0; i < m_cropHeight; ++i) {
    const int32_t index = m_reverseRows != 0 ? m_cropHeight - 1 - i : i;
    std::memset(buffer.get(), 0, static_cast<std::size_t>(m_rowBytes));
    if (ReadRow(buffer.get(), m_rowBytes, leftBits) == 0) return 0;
    const int32_t percent = MulDiv(i, 100, m_cropHeight);
    // The host may change its callback between rows; read it every time.
    if (const FLTROWCALLBACK deliver = m_record->rowCallback; deliver != nullptr) {
      deliver(buffer.get(), index, 0, 1, m_cropWidth, m_rowBytes, percent,
              m_record->callbackContext);
    }
  }
  return 1;
}
