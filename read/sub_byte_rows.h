// Rows whose pixels can begin inside a byte, other than 1-bit ones (2-bit
// and 4-bit grey): the filter skips whole bytes to a crop's left edge and
// shifts only 1-bit pixels, and its resampler steps through whole bytes.
// Here is how the tool gets exact pictures of them all the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "read/filter_session.h"

namespace meps {

// Bytes of a delivered row of pixels at bitsPerPixel, whatever the depth:
// whole bytes, 1-bit rows and packed rows alike end on a byte.
std::size_t PackedRowBytes(int32_t pixels, int32_t bitsPerPixel);

// The column to ask the filter for as a crop's left edge so that its rows
// hold column left: left itself for 1 bit and whole bytes a pixel, else the
// nearest column at or before it whose first bit begins a byte (for 4 bits
// an even one). The filter skips leftBits / 8 bytes of each row, so any
// other edge would start the row at the first pixel of that byte.
int32_t ByteAlignedLeft(int32_t left, int32_t bitsPerPixel);

// Whether the filter's resampler takes the depth: 1 bit and 1 to 4 whole
// bytes a pixel (it answers code 6 to all others).
bool IsResamplable(int32_t bitsPerPixel);
// Throws UsageError for the depths IsResamplable refuses; given names the
// size asked for in the message.
void RequireResamplable(int32_t bitsPerPixel, const std::string& given);
// Whether the filter's resampler keeps whole pixels of the depth: whole
// bytes a pixel. Its 1-bit rule counts bytes, so it samples the fill bits
// of each row's last byte and moves edges; the tool reads 1-bit pictures
// whole and reduces them itself.
bool ResamplesWholePixels(int32_t bitsPerPixel);

// Hands sink the rows of a crop widened to ByteAlignedLeft without their
// first leading pixels, shifted to begin at the high bit. With leading 0
// the rows pass as they come.
class LeadingPixelTrimmer final : public RowSink {
 public:
  LeadingPixelTrimmer(RowSink& sink, int32_t bitsPerPixel, int32_t leading);

  void Row(int32_t index, std::span<const uint8_t> bytes, int32_t pixels) override;

 private:
  RowSink& m_sink;
  int32_t m_bitsPerPixel;
  int32_t m_leading;
  std::vector<uint8_t> m_row;
};

// Copies a row of pixels packed from the high bit down into row, the bits
// past its last pixel cleared: the filter leaves the source pixels that
// follow the crop there.
void CopyPackedRow(std::span<const uint8_t> bytes, int32_t pixels, int32_t bitsPerPixel,
                   uint8_t* row);

// Why a depth is not written, naming what PostScript could mean by it (the
// tool sees only sampleBits x channels) and the depths that are written.
std::string UnwrittenDepth(int32_t bitsPerPixel);

}  // namespace meps
