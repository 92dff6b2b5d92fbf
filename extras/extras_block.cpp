// The block: its size, the value 1, then the duotone chunk and the clipping
// path chunk back to back, unaligned.
#include "extras/extras_block.h"

#include <cstring>

#include "extras/duotone.h"
#include "record/record_memory.h"

namespace {

void PutChunk(uint8_t* at, const Chunk& chunk) {
  if (chunk) std::memcpy(at, chunk.bytes.get(), static_cast<std::size_t>(chunk.size));
}

}  // namespace

Extras ReadExtras(CMEPSStream& stream, const PathPlacement& placement) {
  stream.RewindToPostScript();
  const Chunk duotone = ReadDuotone(stream);
  // The path search goes on from where the duotone reader stopped.
  const Chunk path = ReadClippingPath(stream, placement);

  Extras extras;
  extras.hasDuotone = static_cast<bool>(duotone);
  if (!duotone && !path) return extras;
  const int64_t blockSize = int64_t{extrasBlockHeaderSize} + duotone.size + path.size;
  if (blockSize > UINT32_MAX) return extras;
  extras.block = NewRecordBytes(static_cast<std::size_t>(blockSize));
  PutLittleEndian32(extras.block.get(), static_cast<uint32_t>(blockSize));
  PutLittleEndian32(extras.block.get() + 4, extrasBlockVersion);
  PutChunk(extras.block.get() + extrasBlockHeaderSize, duotone);
  PutChunk(extras.block.get() + extrasBlockHeaderSize + duotone.size, path);
  return extras;
}
