/*
 * Does the bit arithmetic for rows whose pixels need not fill whole bytes. A crop's left edge is
 * moved back to a byte boundary before the import, and LeadingPixelTrimmer then shifts the surplus
 * pixels out of each row on its way to the next sink. The depth checks decide which pictures can
 * be resampled, and by whom.
 */
#include "read/sub_byte_rows.h"

#include <algorithm>
#include <numeric>

#include "support/errors.h"

namespace meps {

namespace {

// The sample sizes Ghostscript's image operator draws (PostScript's 1 to 12
// and its own 16), and the colour spaces by their channels.
constexpr int32_t kSampleBits[] = {1, 2, 4, 8, 12, 16};

struct ColourSpace {
  int32_t channels;
  const char* name;
};

constexpr ColourSpace kSpaces[] = {{1, "grey"}, {3, "RGB"}, {4, "CMYK"}};

}  // namespace

// 64-bit: the pixel count and depth come from the file's header.
std::size_t PackedRowBytes(int32_t pixels, int32_t bitsPerPixel) {
  // Rounds up to a whole byte: 3 pixels of 4 bits are 12 bits, so 2 bytes.
  return static_cast<std::size_t>((int64_t{pixels} * bitsPerPixel + 7) / 8);
}

int32_t ByteAlignedLeft(int32_t left, int32_t bitsPerPixel) {
  if (bitsPerPixel == 1 || bitsPerPixel % 8 == 0) return left;
  // One pixel in every 8 / gcd(bits, 8) begins a byte.
  const int32_t period = 8 / std::gcd(bitsPerPixel, 8);
  // For 2 bits the period is 4, so column 7 moves back to 4 and leaves 3 leading pixels.
  return left - left % period;
}

bool IsResamplable(int32_t bitsPerPixel) {
  return bitsPerPixel == 1 || (bitsPerPixel > 0 && bitsPerPixel % 8 == 0 && bitsPerPixel <= 32);
}

bool ResamplesWholePixels(int32_t bitsPerPixel) {
  return bitsPerPixel != 1 && IsResamplable(bitsPerPixel);
}

void RequireResamplable(int32_t bitsPerPixel, const std::string& given) {
  if (IsResamplable(bitsPerPixel)) return;
  throw UsageError(given + ": the filter resamples 1 bit and whole bytes a pixel, not " +
                   std::to_string(bitsPerPixel) +
                   " bits; ask for the whole picture or a crop of it");
}

LeadingPixelTrimmer::LeadingPixelTrimmer(RowSink& sink, int32_t bitsPerPixel, int32_t leading)
    : m_sink(sink), m_bitsPerPixel(bitsPerPixel), m_leading(leading) {}

void LeadingPixelTrimmer::Row(int32_t index, std::span<const uint8_t> bytes, int32_t pixels) {
  // A row of another size goes on as it came, for the sink to refuse.
  if (m_leading == 0 || pixels <= m_leading ||
      bytes.size() != PackedRowBytes(pixels, m_bitsPerPixel)) {
    m_sink.Row(index, bytes, pixels);
    return;
  }
  const int32_t kept = pixels - m_leading;
  const auto dropped =
      static_cast<std::size_t>(m_leading) * static_cast<std::size_t>(m_bitsPerPixel);
  const std::size_t skip = dropped / 8;
  const std::size_t shift = dropped % 8;
  m_row.assign(PackedRowBytes(kept, m_bitsPerPixel), 0);
  for (std::size_t i = 0; i < m_row.size(); ++i) {
    const unsigned high = bytes[skip + i];
    const unsigned low = skip + i + 1 < bytes.size() ? bytes[skip + i + 1] : 0;
    // Joins two neighbouring bytes and takes the eight bits that start shift bits in. With one
    // 4-bit pixel dropped, AB CD becomes BC D0: the byte after the last counts as 0. With shift 0
    // the high byte comes out unchanged.
    m_row[i] = static_cast<uint8_t>((high << 8 | low) >> (8 - shift));
  }
  // The span points into m_row, which the next row overwrites, so a sink must copy what it wants
  // to keep.
  m_sink.Row(index, m_row, kept);
}

void CopyPackedRow(std::span<const uint8_t> bytes, int32_t pixels, int32_t bitsPerPixel,
                   uint8_t* row) {
  std::copy(bytes.begin(), bytes.end(), row);
  const auto used = static_cast<int>(int64_t{pixels} * bitsPerPixel % 8);  // of the last byte
  if (used != 0 && !bytes.empty()) {
    // Three pixels of 2 bits use 6 bits, so the mask is FC. When used is 0 the last byte is full
    // and stays as it is.
    row[bytes.size() - 1] &= static_cast<uint8_t>(0xFF << (8 - used));
  }
}

std::string UnwrittenDepth(int32_t bitsPerPixel) {
  std::string readings;
  for (const ColourSpace& space : kSpaces) {
    for (const int32_t bits : kSampleBits) {
      // A depth can match several spaces: 12 gives "12-bit grey or 4-bit RGB", while 5 matches
      // none.
      if (bits * space.channels != bitsPerPixel) continue;
      readings += (readings.empty() ? "" : " or ") + std::to_string(bits) + "-bit " + space.name;
    }
  }
  return std::to_string(bitsPerPixel) + " bits per pixel (" +
         (readings.empty() ? "no depth PostScript draws" : readings) +
         "): the tool writes 1-bit black and white, 2, 4 and 8-bit grey, 24-bit RGB and "
         "32-bit CMYK pictures";
}

}  // namespace meps
