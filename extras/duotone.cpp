// The paint program's duotone block: "MosaicWerkBegin n" and n bytes in
// hexadecimal, carried over unread.
#include "extras/duotone.h"

#include "extras/keyword_count.h"

Chunk ReadDuotone(CMEPSStream& stream) {
  const int32_t count = ReadKeywordCount(stream, kDuotoneKeyword, "%*s %d");
  if (count < 1) return {};
  // More bytes than the rest of the data has digits for: reading them would
  // run to the end of the data and fail there, so go there at once rather
  // than allocate for them.
  if (count > (stream.End() - stream.Cursor()) / 2) {
    stream.SetCursor(stream.End());
    return {};
  }
  Chunk chunk = NewChunk(MEPS_DUOTONE_TAG, count + extrasChunkHeaderSize);
  if (stream.ReadHexBytes(chunk.bytes.get() + extrasChunkHeaderSize, count) != count) return {};
  return chunk;
}
