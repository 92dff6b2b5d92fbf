#include "import/row_decoder.h"

#include <algorithm>

#include "kernels/kernels.h"

namespace {

constexpr int32_t kPlanes = 4;

// Each channel's row in turn; channel c of pixel x goes to byte 4x + c.
// Data that runs out anywhere in the row fails it, as in an interleaved
// row: a row left with inks at 0 would pass for a whole one.
bool DecodeFourPlaneRow(CMEPSStream& stream, const ImportPlan& plan, uint8_t* buffer) {
  const int64_t after = int64_t{plan.m_srcWidth} - plan.m_cropWidth - plan.m_cropLeft;
  uint8_t channel[4096];
  for (int32_t c = 0; c < kPlanes; ++c) {
    if (!stream.SkipHexBytes(plan.m_cropLeft)) return false;
    for (int32_t x = 0; x < plan.m_cropWidth;) {
      const int32_t piece = std::min<int32_t>(plan.m_cropWidth - x, sizeof channel);
      if (stream.ReadHexBytes(channel, piece) != piece) return false;
      Kernels().spreadChannel(channel, piece, c, buffer + int64_t{x} * kPlanes);
      x += piece;
    }
    if (!stream.SkipHexBytes(after)) return false;
  }
  return true;
}

// Bits past the crop's last pixel are the source pixels that follow it in
// the row (its fill bits included); a byte beyond the row is not read.
// Returns the source bytes consumed after the leading ones, or -1.
int64_t DecodeOneBitRow(CMEPSStream& stream, int64_t sourceBytes, int32_t leading, int32_t shift,
                        uint8_t* buffer, int32_t size) {
  const auto available = static_cast<int32_t>(std::min<int64_t>(size, sourceBytes - leading));
  if (stream.ReadHexBytes(buffer, available) != available) return -1;
  int64_t consumed = available;
  if (shift != 0) {
    uint8_t next = 0;
    const bool hasNext = leading + consumed < sourceBytes && size > 0;
    if (hasNext && !stream.ReadHexByte(next)) return -1;
    consumed += hasNext ? 1 : 0;
    for (int32_t i = 0; i < size; ++i) {
      const uint8_t following = i + 1 < available ? buffer[i + 1] : next;
      buffer[i] = static_cast<uint8_t>(buffer[i] << shift | following >> (8 - shift));
    }
  }
  return consumed;
}

// Pixels of whole bytes; 24-bit ones leave blue first, and only whole
// pixels of them are read. Returns the bytes consumed, or -1.
int64_t DecodeWholeByteRow(CMEPSStream& stream, int32_t bitsPerPixel, uint8_t* buffer,
                           int32_t size) {
  const int32_t count = bitsPerPixel == 24 ? size / 3 * 3 : size;
  if (stream.ReadHexBytes(buffer, count) != count) return -1;
  if (bitsPerPixel == 24) Kernels().swapRedAndBlue(buffer, count);
  return count;
}

}  // namespace

bool DecodeRow(CMEPSStream& stream, const ImportPlan& plan, uint8_t* buffer, int32_t size,
               int32_t leftBits) {
  if (plan.m_fourPlanes) return DecodeFourPlaneRow(stream, plan, buffer);
  const int64_t sourceBytes = plan.SourceRowBytes();
  const int32_t leading = leftBits / 8;
  if (!stream.SkipHexBytes(leading)) return false;
  const int64_t decoded =
      plan.m_bitsPerPixel == 1
          ? DecodeOneBitRow(stream, sourceBytes, leading, leftBits - 8 * leading, buffer, size)
          : DecodeWholeByteRow(stream, plan.m_bitsPerPixel, buffer, size);
  return decoded >= 0 && stream.SkipHexBytes(sourceBytes - leading - decoded);
}
