// The host's own filters behind FMReadHeaderCB and FMImportClipCB. A filter
// reads its file afresh on every call and keeps nothing between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "host/vmxflt.h"

struct BitmapRelease {
  void operator()(VMXBITMAP* bitmap) const;
};
using BitmapPtr = std::unique_ptr<VMXBITMAP, BitmapRelease>;

// A preview is far smaller; the bound keeps a hostile header from making a
// decoder allocate more than 256 MiB for a 4-byte-a-pixel raster, and keeps
// every row and image byte count far inside 32 and 64 bits.
constexpr uint64_t kMaxBitmapPixels = uint64_t{1} << 26;

bool FitsBitmap(uint64_t width, uint64_t height);

// A zeroed bitmap of 8-bit channels, rows packed; null when the size is out of
// bounds or memory is refused.
BitmapPtr NewBitmap(uint32_t width, uint32_t height, uint32_t channels);

struct PictureHeader {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t xResolution = 0;  // pixels per kilometre, 0 when unknown
  int32_t yResolution = 0;
  uint32_t paletteSize = 0;
  std::unique_ptr<uint8_t[]> palette;  // paletteSize entries of red, green, blue
};

// The file the record's parent named when the record was derived from it:
// the document a preview was taken from, which holds what a preview may
// leave to its container (a plain metafile's size). The handle is borrowed,
// as the parent's owner keeps it open; without one, the name. Both null for
// a record made on its own.
struct ParentFile {
  void* handle = nullptr;
  const char16_t* name = nullptr;
};

struct HostFilter {
  std::optional<PictureHeader> (*readHeader)(const char16_t* path, const ParentFile& parent);
  BitmapPtr (*import)(const char16_t* path, const ParentFile& parent);
  // A metafile has no pixel size of its own: its header read also leaves the
  // size it renders at in cropRect, where callers look for it.
  bool sizeInCropRect;
};

// Each is defined only in builds that have its decoder.
extern const HostFilter kTiffFilter;
extern const HostFilter kWmfFilter;
