#include "import/row_delivery.h"

void DeliverRow(FLTCLIPDATA& record, const ImportPlan& plan, uint8_t* row, int32_t index,
                int32_t done) {
  const int32_t percent = MulDiv(done, 100, plan.m_cropHeight);
  if (const FLTROWCALLBACK deliver = record.rowCallback; deliver != nullptr) {
    deliver(row, index, 0, 1, plan.m_cropWidth, plan.m_rowBytes, percent, record.callbackContext);
  }
}

void SkipRowsBelowCrop(CMEPSStream& stream, const ImportPlan& plan) {
  if (!stream.FindImageData()) return;
  // Skipped as the rows would be decoded, so that whatever stands between
  // the digits, the crop starts where the whole picture has its row. Data
  // ending here fails the first row instead.
  stream.SkipHexBytes(int64_t{plan.m_rowsBelow} * plan.SourceRowBytes());
}
