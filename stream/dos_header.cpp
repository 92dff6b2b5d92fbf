/*
 * Decodes the DOS EPS header from however many bytes there are and settles where the PostScript
 * begins. ReadDosHeader fills the sections, AnnouncedPreview chooses between them, and
 * FilterPostScriptStart uses the header's offset only if a preview was chosen.
 */
#include "stream/dos_header.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<uint8_t, 4> kDosMagic = {0xC5, 0xD0, 0xD3, 0xC6};

DosSection SectionAt(std::span<const uint8_t> head, DosHeaderField start) {
  // Each length lies 4 bytes after its start, as 16 follows 12 for the WMF section.
  const auto length = static_cast<DosHeaderField>(start + 4);
  return {DosHeaderFieldOf(head, start), DosHeaderFieldOf(head, length)};
}

}  // namespace

uint32_t DosHeaderFieldOf(std::span<const uint8_t> head, DosHeaderField field) {
  uint32_t value = 0;
  // Runs from the highest byte down, so A6 13 00 00 gives 0x13A6, or 5030.
  for (std::size_t i = 4; i-- > 0;) {
    const std::size_t at = static_cast<std::size_t>(field) + i;
    value = value << 8 | (at < head.size() ? head[at] : 0u);
  }
  return value;
}

DosHeader ReadDosHeader(std::span<const uint8_t> head) {
  DosHeader header;
  // The size is tested first, as std::equal would read four bytes even from a shorter head.
  header.magic = head.size() >= kDosMagic.size() &&
                 std::equal(kDosMagic.begin(), kDosMagic.end(), head.begin());
  header.postScript = SectionAt(head, kDosPsStart);
  header.wmf = SectionAt(head, kDosWmfStart);
  header.tiff = SectionAt(head, kDosTiffStart);
  return header;
}

PreviewKind AnnouncedPreview(const DosHeader& header) {
  if (!header.magic) return PreviewNone;
  if (header.wmf.Announced()) return PreviewWmf;
  if (header.tiff.Announced()) return PreviewTiff;
  return PreviewNone;
}

uint32_t FilterPostScriptStart(const DosHeader& header) {
  return AnnouncedPreview(header) == PreviewNone ? 0 : header.postScript.start;
}
