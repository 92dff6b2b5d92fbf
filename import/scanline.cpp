// One source row of hexadecimal pixel data into the row buffer, keeping the
// crop's columns and consuming exactly the source row.
#include <algorithm>

#include "filter/filter_objects.h"
#include "header/process_state.h"
#include "import/pixel_order.h"

namespace {

constexpr int32_t kPlanes = 4;

}  // namespace

int32_t CMEPSFilter::ReadRow(uint8_t* buffer, int32_t size, int32_t leftBits) {
  const int64_t sourceBytes = SourceRowBytes();
  if (g_planar != 0) {
    // Each channel's row in turn; channel c of pixel x goes to byte 4x + c.
    // The data ending inside the crop is no failure: the rest stays 0. A row
    // that would begin past the data's end is none, though: the file may
    // claim any number of rows.
    if (Cursor() < 0 || Cursor() >= End()) return 0;
    const int64_t after = int64_t{m_srcWidth} - m_cropWidth - m_cropLeft;
    uint8_t channel[4096];
    for (int32_t c = 0; c < kPlanes; ++c) {
      if (!SkipHexBytes(m_cropLeft)) return 0;
      for (int32_t x = 0; x < m_cropWidth;) {
        const int32_t piece = std::min<int32_t>(m_cropWidth - x, sizeof channel);
        const int32_t got = ReadHexBytes(channel, piece);
        SpreadChannel(channel, got, c, buffer + int64_t{x} * kPlanes);
        x += got < piece ? m_cropWidth - x : piece;
      }
      if (!SkipHexBytes(after)) return 0;
    }
    return 1;
  }

  const int32_t leading = leftBits / 8;
  if (!SkipHexBytes(leading)) return 0;
  int64_t consumed = leading;
  if (m_bitsPerPixel == 1) {
    const int32_t shift = leftBits - 8 * leading;
    // Bits past the crop's last pixel are the source pixels that follow it
    // in the row (its fill bits included); a byte beyond the row is not read.
    const auto available = static_cast<int32_t>(std::min<int64_t>(size, sourceBytes - leading));
    if (ReadHexBytes(buffer, available) != available) return 0;
    consumed += available;
    if (shift != 0) {
      uint8_t next = 0;
      const bool hasNext = consumed < sourceBytes && size > 0;
      if (hasNext && ReadHexByte(next) == 0) return 0;
      consumed += hasNext ? 1 : 0;
      for (int32_t i = 0; i < size; ++i) {
        const uint8_t following = i + 1 < available ? buffer[i + 1] : next;
        buffer[i] = static_cast<uint8_t>(buffer[i] << shift | following >> (8 - shift));
      }
    }
  } else if (m_bitsPerPixel == 24) {
    const int32_t whole = size / 3 * 3;
    if (ReadHexBytes(buffer, whole) != whole) return 0;
    SwapRedAndBlue(buffer, whole);
    consumed += whole;
  } else {
    if (ReadHexBytes(buffer, size) != size) return 0;
    consumed += size;
  }
  return SkipHexBytes(sourceBytes - consumed) ? 1 : 0;
}
