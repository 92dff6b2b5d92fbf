// The framing both extras chunks share: a 32-bit body length (the chunk's
// size less 8) and a four-byte tag before the body, all little-endian.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "host/extras_layout.h"

inline void PutLittleEndian32(uint8_t* at, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<uint8_t>(value >> shift);
}

// A chunk and its total size; empty (null, 0) when the file has none.
struct Chunk {
  std::unique_ptr<uint8_t[]> bytes;
  int32_t size = 0;

  explicit operator bool() const { return bytes != nullptr; }
};

// A zeroed chunk of the given total size, its length and tag written.
inline Chunk NewChunk(std::string_view tag, int32_t size) {
  auto chunk = std::make_unique<uint8_t[]>(static_cast<std::size_t>(size));
  PutLittleEndian32(chunk.get(), static_cast<uint32_t>(size - extrasChunkHeaderSize));
  for (std::size_t i = 0; i < 4; ++i) chunk[4 + i] = static_cast<uint8_t>(tag[i]);
  return {std::move(chunk), size};
}
