// The extras block the host receives: its size, the value 1, then the
// duotone chunk and the clipping path chunk back to back, unaligned.
#include <cstring>
#include <utility>

#include "extras/chunk.h"
#include "filter/filter_objects.h"
#include "record/record_memory.h"

void CMEPSFilter::AttachExtras() {
  RewindToPostScript();
  int32_t duotoneSize = 0;
  const std::unique_ptr<uint8_t[]> duotone = ReadDuotone(duotoneSize);
  // The path search goes on from where the duotone reader stopped.
  int32_t pathSize = 0;
  const std::unique_ptr<uint8_t[]> path = ReadClippingPath(pathSize);

  // Whatever the record holds there is an earlier import's block, ours.
  AttachExtrasBlock(*m_record, nullptr);
  if (!duotone && !path) return;
  const int64_t blockSize = int64_t{extrasBlockHeaderSize} + duotoneSize + pathSize;
  if (blockSize > UINT32_MAX) return;
  std::unique_ptr<uint8_t[]> block = NewRecordBytes(static_cast<std::size_t>(blockSize));
  PutLittleEndian32(block.get(), static_cast<uint32_t>(blockSize));
  PutLittleEndian32(block.get() + 4, extrasBlockVersion);
  if (duotone)
    std::memcpy(block.get() + extrasBlockHeaderSize, duotone.get(),
                static_cast<std::size_t>(duotoneSize));
  if (path) {
    std::memcpy(block.get() + extrasBlockHeaderSize + duotoneSize, path.get(),
                static_cast<std::size_t>(pathSize));
  }
  AttachExtrasBlock(*m_record, std::move(block));
}
