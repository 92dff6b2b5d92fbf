#include "import/resample.h"

#include <cstring>

#include "import/pixel_order.h"
#include "import/row_geometry.h"

namespace {

constexpr int32_t kPlanes = 4;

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

// The 1-bit row: the accumulator counts bytes here too, while it steps bit
// by bit.
void ResampleBits(const uint8_t* source, int32_t sourceBytes, uint8_t* buffer, int32_t size) {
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
}

// The four-plane row is read channel row by channel row into pixel order;
// data ending there is no failure, the missing bytes stay 0. A row past the
// data's end is none, as in the plain import.
bool ReadFourPlaneRow(CMEPSStream& stream, int32_t width, uint8_t* source) {
  if (stream.Cursor() < 0 || stream.Cursor() >= stream.End()) return false;
  std::vector<uint8_t> channel(static_cast<std::size_t>(width));
  for (int32_t c = 0; c < kPlanes; ++c) {
    SpreadChannel(channel.data(), stream.ReadHexBytes(channel.data(), width), c, source);
  }
  return true;
}

}  // namespace

Status CheckResamplable(const ImportPlan& plan) {
  return SucceedsIf(CanResample(plan.m_bitsPerPixel, plan.m_srcWidth), errorUnsupported);
}

bool ResampleRow(CMEPSStream& stream, const ImportPlan& plan, std::vector<uint8_t>& sourceRow,
                 uint8_t* buffer, int32_t size) {
  const int32_t sourceBytes = RowBytes(plan.m_bitsPerPixel, plan.m_srcWidth);
  const bool planar = plan.m_fourPlanes;
  const std::size_t rowLength =
      planar ? std::size_t{kPlanes} * static_cast<std::size_t>(plan.m_srcWidth)
             : static_cast<std::size_t>(sourceBytes);
  sourceRow.assign(rowLength, 0);
  uint8_t* const source = sourceRow.data();
  if (planar && !ReadFourPlaneRow(stream, plan.m_srcWidth, source)) return false;
  if (size <= 0) return true;
  // All of the row's bytes are needed: the last pixel emitted is its last.
  if (!planar && stream.ReadHexBytes(source, sourceBytes) != sourceBytes) return false;
  std::memset(buffer, 0, static_cast<std::size_t>(size));

  if (plan.m_bitsPerPixel == 1) {
    ResampleBits(source, sourceBytes, buffer, size);
    return true;
  }
  switch (plan.m_bitsPerPixel / 8) {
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
  return true;
}
