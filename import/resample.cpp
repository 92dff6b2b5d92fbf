// The resampled import: whole source rows and pixels are dropped by integer
// accumulators until the target size remains.
#include <algorithm>
#include <cstring>
#include <memory>

#include "filter/filter_objects.h"
#include "header/process_state.h"
#include "import/pixel_order.h"
#include "import/row_geometry.h"
#include "platform/rect.h"

namespace {

constexpr int32_t kPlanes = 4;

// Whole-byte pixels fit the decoder's 4-byte pixel register; other depths
// would never advance it.
bool CanResample(int32_t bitsPerPixel, int32_t sourceWidth) {
  const bool depthServed = bitsPerPixel == 1 || (bitsPerPixel % 8 == 0 && bitsPerPixel <= 32);
  return depthServed && int64_t{sourceWidth} * bitsPerPixel <= kMaxRowBits;
}

// Emits the pixels of N bytes that the accumulator picks: each source pixel
// adds the target row's bytes, each emitted one takes off the source row's.
// Three-byte pixels come out as blue, green, red.
template <int32_t N, bool Reversed>
void ResamplePixels(const uint8_t* source, int32_t sourceBytes, uint8_t* buffer, int32_t size) {
  int64_t accumulator = 0;
  int32_t next = 0;
  const uint8_t* pixel = source;
  for (int32_t out = 0; out + N <= size; out += N) {
    while (accumulator < sourceBytes) {
      pixel = source + next;
      next += N;
      accumulator += size;
    }
    for (int32_t i = 0; i < N; ++i) buffer[out + i] = pixel[Reversed ? N - 1 - i : i];
    accumulator -= sourceBytes;
  }
}

}  // namespace

int32_t CMEPSResample::Import() {
  AttachExtras();
  if (FindImageData() == 0) {
    m_record->errorCode = errorNotMosaicWerk;
    return 0;
  }
  if (!CanResample(m_bitsPerPixel, m_srcWidth)) {
    m_record->errorCode = errorUnsupported;
    return 0;
  }
  const auto rowBytes = static_cast<std::size_t>(m_rowBytes);
  const auto buffer = std::make_unique<uint8_t[]>(rowBytes);
  // Every source row adds the target height, every delivered row takes off
  // the source height: output row j is data row ceil((j+1) * src / target) - 1.
  int64_t accumulator = 0;
  for (int32_t j = 0; j < m_cropHeight;) {
    if (accumulator < m_srcHeight) {
      std::memset(buffer.get(), 0, rowBytes);
      if (ReadRow(buffer.get(), m_rowBytes, 0) == 0) return 0;
      accumulator += m_cropHeight;
      if (accumulator < m_srcHeight) continue;
    }
    const int32_t index = m_reverseRows != 0 ? m_cropHeight - 1 - j : j;
    if (const FLTROWCALLBACK deliver = m_record->rowCallback; deliver != nullptr) {
      deliver(buffer.get(), index, 0, 1, m_cropWidth, m_rowBytes, MulDiv(j, 100, m_cropHeight),
              m_record->callbackContext);
    }
    accumulator -= m_srcHeight;
    ++j;
  }
  return 1;
}

int32_t CMEPSResample::ReadRow(uint8_t* buffer, int32_t size, int32_t /*leftBits*/) {
  const int32_t sourceBytes = RowBytes(m_bitsPerPixel, m_srcWidth);
  const bool planar = g_planar != 0;
  // The four-plane row is read channel row by channel row into pixel order;
  // data ending there is no failure, the missing bytes stay 0.
  const std::size_t rowLength = planar ? std::size_t{kPlanes} * static_cast<std::size_t>(m_srcWidth)
                                       : static_cast<std::size_t>(sourceBytes);
  m_sourceRow.assign(rowLength, 0);
  uint8_t* const source = m_sourceRow.data();
  if (planar) {
    // A row past the data's end is none, as in the plain import.
    if (Cursor() < 0 || Cursor() >= End()) return 0;
    std::vector<uint8_t> channel(static_cast<std::size_t>(m_srcWidth));
    for (int32_t c = 0; c < kPlanes; ++c) {
      SpreadChannel(channel.data(), ReadHexBytes(channel.data(), m_srcWidth), c, source);
    }
  }
  if (size <= 0) return 1;
  // All of the row's bytes are needed: the last pixel emitted is its last.
  if (!planar && ReadHexBytes(source, sourceBytes) != sourceBytes) return 0;
  std::memset(buffer, 0, static_cast<std::size_t>(size));

  if (m_bitsPerPixel == 1) {
    // The accumulator counts bytes here too, while it steps bit by bit.
    int64_t accumulator = 0;
    int64_t bit = -1;  // the source bit taken last
    for (int64_t out = 0; out < int64_t{size} * 8; ++out) {
      while (accumulator < sourceBytes) {
        ++bit;
        accumulator += size;
      }
      if ((source[bit >> 3] & (0x80 >> (bit & 7))) != 0)
        buffer[out >> 3] |= static_cast<uint8_t>(0x80 >> (out & 7));
      accumulator -= sourceBytes;
    }
    return 1;
  }
  switch (m_bitsPerPixel / 8) {
    case 1:
      ResamplePixels<1, false>(source, sourceBytes, buffer, size);
      break;
    case 2:
      ResamplePixels<2, false>(source, sourceBytes, buffer, size);
      break;
    case 3:
      ResamplePixels<3, true>(source, sourceBytes, buffer, size);
      break;
    default:
      ResamplePixels<4, false>(source, sourceBytes, buffer, size);
      break;
  }
  return 1;
}
