// What the host's WMF filter reads of a metafile's layout, for its size and
// for the platform's renderer, which each build supplies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vmxflt/host_filter.h"

using Bytes = std::vector<uint8_t>;

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The placeable header before the metafile proper: a 32-bit key, a handle
// word, the bounding box as four signed 16-bit metafile units (left, top,
// right, bottom), the metafile units per inch, a reserved double word and a
// checksum, which nothing here needs.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableBytes = 22;
// The metafile's own header: its type (1 in memory, 2 on disk) and its size
// in words, always 9, then the version, sizes and counts.
constexpr std::size_t kMetaHeaderBytes = 18;
constexpr uint32_t kMetaHeaderWords = 9;
// A record: its size in words (the 6 bytes of size and function included),
// its function, its parameters.
constexpr std::size_t kRecordHeadBytes = 6;
constexpr uint32_t kMetaEof = 0x0000;

inline uint32_t Word(const Bytes& bytes, std::size_t offset) {
  return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8;
}

inline uint32_t DoubleWord(const Bytes& bytes, std::size_t offset) {
  return Word(bytes, offset) | Word(bytes, offset + 2) << 16;
}

inline int32_t SignedWord(const Bytes& bytes, std::size_t offset) {
  return static_cast<int16_t>(Word(bytes, offset));
}

inline bool IsPlaceable(const Bytes& file) {
  return file.size() >= kPlaceableBytes && DoubleWord(file, 0) == kPlaceableKey;
}

// The placeable header's bounding box, in metafile units, with its corners
// in the order the file gives them.
struct MetafileBox {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

inline MetafileBox PlaceableBox(const Bytes& file) {
  return {SignedWord(file, 6), SignedWord(file, 8), SignedWord(file, 10), SignedWord(file, 12)};
}

// Calls visit(offset, bytes, function) on each record of the metafile whose
// header starts at start, up to its end record, while visit returns true;
// true when the walk met the end record. Each step passes at least one
// whole record of 6 bytes or more, and a record that would reach past the
// file ends the walk unvisited.
template <typename Visit>
bool ForEachRecord(const Bytes& file, std::size_t start, Visit visit) {
  for (uint64_t at = start + kMetaHeaderBytes; at + kRecordHeadBytes <= file.size();) {
    const uint64_t bytes = uint64_t{DoubleWord(file, at)} * 2;
    const uint32_t function = Word(file, at + 4);
    if (function == kMetaEof) return true;
    if (bytes < kRecordHeadBytes || bytes > file.size() - at) return false;
    if (!visit(static_cast<std::size_t>(at), static_cast<std::size_t>(bytes), function)) {
      return false;
    }
    at += bytes;
  }
  return false;
}

// The metafile, placeable or plain, drawn over size on white in 3 channels;
// null when it cannot be drawn. The file is not changed (libwmf reads it
// through a pointer to non-const).
BitmapPtr RenderMetafile(Bytes& file, PictureSize size);
