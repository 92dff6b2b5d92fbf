// The DOS EPS binary header: 30 bytes before the PostScript that say where
// its sections lie. The filter, the host library and the meps tool all read
// it here.
#pragma once

#include <cstdint>
#include <span>

#include "stream/preview_kind.h"

inline constexpr int32_t kDosHeaderSize = 30;

// Fields of the header, as offsets into its 30 bytes.
enum DosHeaderField : int32_t {
  kDosPsStart = 4,
  kDosPsLength = 8,
  kDosWmfStart = 12,
  kDosWmfLength = 16,
  kDosTiffStart = 20,
  kDosTiffLength = 24,
};

struct DosSection {
  uint32_t start = 0;
  uint32_t length = 0;
  // Either field announces the section.
  bool Announced() const { return start != 0 || length != 0; }
};

struct DosHeader {
  bool magic = false;  // the file begins with C5 D0 D3 C6
  DosSection postScript;
  DosSection wmf;
  DosSection tiff;
};

// A field of the first 30 bytes of a file, little-endian, whatever the
// bytes are; head may be shorter, and what it lacks reads as zero.
uint32_t DosHeaderFieldOf(std::span<const uint8_t> head, DosHeaderField field);

// The header at the start of head, zero where head is shorter than 30
// bytes; without the magic its fields mean nothing.
DosHeader ReadDosHeader(std::span<const uint8_t> head);

// The preview the filter makes thumbnails from: the WMF section when the
// header announces one, else the TIFF section.
PreviewKind AnnouncedPreview(const DosHeader& header);

// Where the filter reads the PostScript from: the section the header gives
// when it announces a preview, else the file's first byte, over a header
// without previews too.
uint32_t FilterPostScriptStart(const DosHeader& header);
