#include "import/resample.h"

#include <bit>
#include <cstring>

#include "import/row_geometry.h"
#include "kernels/kernels.h"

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

// Source bit ceil((k + 1) * sourceBytes / size) - 1 for output bit k; both
// products stay below 2^48 for rows of at most kMaxRowBits.
int64_t SourceBitOf(int64_t k, int32_t sourceBytes, int32_t size) {
  return ((k + 1) * sourceBytes - 1) / size;
}

bool BitIsSet(const uint8_t* bytes, int64_t bit) {
  return (bytes[bit >> 3] & (0x80 >> (bit & 7))) != 0;
}

// A row longer than its source repeats source bits. No import asks for one
// (the target is never wider than the source), so it goes bit by bit.
void RepeatBits(const uint8_t* source, int32_t sourceBytes, uint8_t* buffer, int32_t size) {
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  for (int64_t k = 0; k < int64_t{size} * 8; ++k) {
    if (BitIsSet(source, SourceBitOf(k, sourceBytes, size))) {
      buffer[k >> 3] |= static_cast<uint8_t>(0x80 >> (k & 7));
    }
  }
}

// Writes bits in their order into whole bytes, 8 bytes at a time: out needs
// 8 bytes of room past the last byte written.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : m_out(out) {}

  // The low count bits of bits, at most 32, which with the 7 held back fit
  // one store.
  void Write(uint64_t bits, uint32_t count) {
    m_pending = m_pending << count | bits;
    m_count += count;
    // The bits after the whole bytes are stored again by the next call.
    StoreBigEndian((m_pending << 1) << (63 - m_count), m_out);
    m_out += m_count >> 3;
    m_count &= 7;
  }

 private:
  // The compilers turn the shifts into one byte swap.
  static void StoreBigEndian(uint64_t value, uint8_t* out) {
    if constexpr (std::endian::native == std::endian::little) {
      value = (value >> 56) | ((value >> 40) & 0xFF00) | ((value >> 24) & 0xFF0000) |
              ((value >> 8) & 0xFF000000) | ((value << 8) & 0xFF00000000) |
              ((value << 24) & 0xFF0000000000) | ((value << 40) & 0xFF000000000000) | (value << 56);
    }
    std::memcpy(out, &value, sizeof value);
  }

  uint8_t* m_out;
  uint64_t m_pending = 0;  // the last bits written, the newest lowest
  uint32_t m_count = 0;    // how many of them are not yet in a whole byte
};

// For each mask of kept bits and each source byte, at mask * 256 + byte:
// the kept bits packed to the low end in their order.
class KeptBitsTable {
 public:
  KeptBitsTable() {
    for (int32_t mask = 0; mask < 256; ++mask) {
      for (int32_t value = 0; value < 256; ++value) {
        uint32_t kept = 0;
        for (int32_t bit = 0x80; bit != 0; bit >>= 1) {
          if ((mask & bit) != 0) kept = kept << 1 | ((value & bit) != 0 ? 1u : 0u);
        }
        m_packed[mask << 8 | value] = static_cast<uint8_t>(kept);
      }
    }
  }

  // The kept bits of four source bytes in order, joined by the group's
  // shifts.
  uint64_t OfFour(const OneBitResampler::KeptGroup& group, const uint8_t* values) const {
    const uint64_t first =
        Of(group.masks[0], values[0]) << group.shifts[0] | Of(group.masks[1], values[1]);
    const uint64_t second =
        Of(group.masks[2], values[2]) << group.shifts[1] | Of(group.masks[3], values[3]);
    return first << group.shifts[2] | second;
  }

 private:
  uint64_t Of(uint8_t mask, uint8_t value) const { return m_packed[mask << 8 | value]; }

  uint8_t m_packed[256 * 256];
};

const KeptBitsTable& KeptBitsOfEveryByte() {
  static const KeptBitsTable table;
  return table;
}

// The four-plane row is read channel row by channel row into pixel order;
// data that runs out inside it fails the row, as in the plain import.
bool ReadFourPlaneRow(CMEPSStream& stream, int32_t width, uint8_t* source) {
  std::vector<uint8_t> channel(static_cast<std::size_t>(width));
  for (int32_t c = 0; c < kPlanes; ++c) {
    if (stream.ReadHexBytes(channel.data(), width) != width) return false;
    Kernels().spreadChannel(channel.data(), width, c, source);
  }
  return true;
}

}  // namespace

void OneBitResampler::KeepBitsFor(int32_t sourceBytes, int32_t size) {
  // Masks for whole groups of four; those past the row's end keep nothing.
  std::vector<uint8_t> masks(static_cast<std::size_t>(sourceBytes + 3) & ~std::size_t{3}, 0);
  for (int64_t k = 0; k < int64_t{size} * 8; ++k) {
    const int64_t bit = SourceBitOf(k, sourceBytes, size);
    masks[static_cast<std::size_t>(bit >> 3)] |= static_cast<uint8_t>(0x80 >> (bit & 7));
  }
  m_groups.resize(masks.size() / 4);
  for (std::size_t g = 0; g < m_groups.size(); ++g) {
    const uint8_t* const four = masks.data() + 4 * g;
    uint8_t counts[4];
    for (int32_t i = 0; i < 4; ++i) {
      m_groups[g].masks[i] = four[i];
      counts[i] = static_cast<uint8_t>(std::popcount(four[i]));
    }
    m_groups[g].shifts[0] = counts[1];
    m_groups[g].shifts[1] = counts[3];
    m_groups[g].shifts[2] = static_cast<uint8_t>(counts[2] + counts[3]);
    m_groups[g].count = static_cast<uint8_t>(counts[0] + counts[1] + counts[2] + counts[3]);
  }
  // Room for the 8-byte stores of the last bits.
  m_output.assign(static_cast<std::size_t>(size) + 8, 0);
  m_sourceBytes = sourceBytes;
  m_size = size;
}

void OneBitResampler::Resample(const uint8_t* source, int32_t sourceBytes, uint8_t* buffer,
                               int32_t size) {
  if (size <= 0) return;
  if (size == sourceBytes) {
    std::memcpy(buffer, source, static_cast<std::size_t>(size));
    return;
  }
  if (size > sourceBytes) {
    RepeatBits(source, sourceBytes, buffer, size);
    return;
  }
  if (sourceBytes != m_sourceBytes || size != m_size) KeepBitsFor(sourceBytes, size);
  const KeptBitsTable& table = KeptBitsOfEveryByte();
  // Each source bit is kept at most once here, so the kept bits of the
  // source bytes in order are the output bits in order.
  BitWriter writer(m_output.data());
  const std::size_t wholeGroups = static_cast<std::size_t>(sourceBytes) / 4;
  for (std::size_t g = 0; g < wholeGroups; ++g) {
    writer.Write(table.OfFour(m_groups[g], source + 4 * g), m_groups[g].count);
  }
  if (wholeGroups < m_groups.size()) {
    // The last one to three bytes, and after them bytes of which nothing is
    // kept.
    uint8_t last[4] = {};
    std::memcpy(last, source + 4 * wholeGroups, static_cast<std::size_t>(sourceBytes) % 4);
    writer.Write(table.OfFour(m_groups[wholeGroups], last), m_groups[wholeGroups].count);
  }
  std::memcpy(buffer, m_output.data(), static_cast<std::size_t>(size));
}

Status CheckResamplable(const ImportPlan& plan) {
  return SucceedsIf(CanResample(plan.m_bitsPerPixel, plan.m_srcWidth), errorUnsupported);
}

bool ResampleRow(CMEPSStream& stream, const ImportPlan& plan, ResampleScratch& scratch,
                 uint8_t* buffer, int32_t size) {
  const int32_t sourceBytes = RowBytes(plan.m_bitsPerPixel, plan.m_srcWidth);
  const bool planar = plan.m_fourPlanes;
  const std::size_t rowLength =
      planar ? std::size_t{kPlanes} * static_cast<std::size_t>(plan.m_srcWidth)
             : static_cast<std::size_t>(sourceBytes);
  std::vector<uint8_t>& sourceRow = scratch.sourceRow;
  sourceRow.assign(rowLength, 0);
  uint8_t* const source = sourceRow.data();
  if (planar && !ReadFourPlaneRow(stream, plan.m_srcWidth, source)) return false;
  if (size <= 0) return true;
  // All of the row's bytes are needed: the last pixel emitted is its last.
  if (!planar && size == sourceBytes) {
    // As wide as its source the row is the source's, in the delivered order.
    if (stream.ReadHexBytes(buffer, size) != size) return false;
    if (plan.m_bitsPerPixel == 24) Kernels().swapRedAndBlue(buffer, size);
    return true;
  }
  if (!planar && stream.ReadHexBytes(source, sourceBytes) != sourceBytes) return false;

  if (plan.m_bitsPerPixel == 1) {
    scratch.oneBit.Resample(source, sourceBytes, buffer, size);
    return true;
  }
  std::memset(buffer, 0, static_cast<std::size_t>(size));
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
