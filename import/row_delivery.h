// Rows to the host: one row call each, from the bottom of the crop upward
// (a duotone block reverses the indices), with the percentage done.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "host/fltclipdata.h"
#include "import/import_plan.h"
#include "platform/rect.h"
#include "stream/eps_stream.h"

// The host may change its callback between rows: it is read for every row.
void DeliverRow(FLTCLIPDATA& record, const ImportPlan& plan, uint8_t* row, int32_t index,
                int32_t done);

// Places the stream on the crop's first data row, passing over the rows
// below it; a file without pixel data is read from where the search left
// the stream.
void SkipRowsBelowCrop(CMEPSStream& stream, const ImportPlan& plan);

// The bytes at the end of a row that a decoded row may leave as they were,
// to be cleared before each row (the host may have written to the row):
// a four-plane row whose data ends inside the crop keeps the rest, and a
// 24-bit row whose size the single-precision rule made no multiple of 3 its
// last one or two bytes. Every other row is written whole.
inline std::size_t BytesTheDecoderMayLeave(const ImportPlan& plan) {
  const auto rowBytes = static_cast<std::size_t>(plan.m_rowBytes);
  if (plan.m_fourPlanes) return rowBytes;
  return plan.m_bitsPerPixel == 24 ? rowBytes % 3 : 0;
}

// Delivers the crop's rows, each cleared and then filled by readRow(buffer,
// size, leftBits); false as soon as one cannot be read.
template <typename ReadRow>
bool DeliverCroppedRows(FLTCLIPDATA& record, const ImportPlan& plan, bool reverseRows,
                        ReadRow readRow) {
  const auto rowBytes = static_cast<std::size_t>(plan.m_rowBytes);
  const auto buffer = std::make_unique<uint8_t[]>(rowBytes);
  const int32_t leftBits = plan.m_bitsPerPixel * plan.m_cropLeft;
  const std::size_t cleared = BytesTheDecoderMayLeave(plan);
  for (int32_t i = 0; i < plan.m_cropHeight; ++i) {
    const int32_t index = reverseRows ? plan.m_cropHeight - 1 - i : i;
    std::memset(buffer.get() + (rowBytes - cleared), 0, cleared);
    if (!readRow(buffer.get(), plan.m_rowBytes, leftBits)) return false;
    DeliverRow(record, plan, buffer.get(), index, i);
  }
  return true;
}

// Delivers the target's rows from whole source rows read by readRow(buffer,
// size): every source row adds the target height, every delivered row takes
// off the source height, so output row j is data row
// ceil((j+1) * src / target) - 1.
template <typename ReadRow>
bool DeliverResampledRows(FLTCLIPDATA& record, const ImportPlan& plan, bool reverseRows,
                          ReadRow readRow) {
  const auto rowBytes = static_cast<std::size_t>(plan.m_rowBytes);
  const auto buffer = std::make_unique<uint8_t[]>(rowBytes);
  int64_t accumulator = 0;
  for (int32_t j = 0; j < plan.m_cropHeight;) {
    if (accumulator < plan.m_srcHeight) {
      std::memset(buffer.get(), 0, rowBytes);
      if (!readRow(buffer.get(), plan.m_rowBytes)) return false;
      accumulator += plan.m_cropHeight;
      if (accumulator < plan.m_srcHeight) continue;
    }
    DeliverRow(record, plan, buffer.get(), reverseRows ? plan.m_cropHeight - 1 - j : j, j);
    accumulator -= plan.m_srcHeight;
    ++j;
  }
  return true;
}
