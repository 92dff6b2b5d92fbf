// The paint program's duotone block: "MosaicWerkBegin n" and n bytes in
// hexadecimal, carried over unread as a "toud" chunk.
#include "extras/chunk.h"
#include "extras/keyword_count.h"
#include "filter/filter_objects.h"

namespace {

constexpr std::string_view kDuotoneKeyword = "MosaicWerkBegin";

}  // namespace

std::unique_ptr<uint8_t[]> CMEPSFilter::ReadDuotone(int32_t& size) {
  size = 0;
  const int32_t count = ReadKeywordCount(*this, kDuotoneKeyword, "%*s %d");
  if (count < 1) return nullptr;
  // More bytes than the rest of the data has digits for: reading them would
  // run to the end of the data and fail there, so go there at once rather
  // than allocate for them.
  if (count > (End() - Cursor()) / 2) {
    SetCursor(End());
    return nullptr;
  }
  const int32_t chunkSize = count + extrasChunkHeaderSize;
  std::unique_ptr<uint8_t[]> chunk = NewChunk(MEPS_DUOTONE_TAG, chunkSize);
  if (ReadHexBytes(chunk.get() + extrasChunkHeaderSize, count) != count) return nullptr;
  m_reverseRows = 1;
  size = chunkSize;
  return chunk;
}
