#include "thumbnail/thumbnail_import.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "header/read_eps_header.h"
#include "host/vmxflt.h"
#include "platform/tvr_utils.h"
#include "record/record_memory.h"
#include "thumbnail/preview_extraction.h"

namespace {

// The sub-record asks the host's filter to resample to the crop rectangle;
// 0x20 and 0x04 are bits whose meaning lies with the host, set as its
// filters were always asked for a thumbnail.
constexpr uint32_t kHostThumbnailBits = 0x20 | 0x04;
constexpr uint32_t kSubRecordFlags = flagResample | kHostThumbnailBits;
constexpr int32_t kWmfBitsPerPixel = 8;
constexpr int32_t kWmfResolution = 254000;
constexpr uint32_t kPaletteEntries = 256;

// A sub-record from the host, named after a fresh copy of the preview.
// Going out of scope removes the copy and then deletes the sub-record.
class PreviewRecord {
 public:
  PreviewRecord() = default;
  ~PreviewRecord() {
    if (!m_path.empty()) SystemIO::File::Delete(m_path.c_str());
    if (m_record != nullptr) m_record->vtable->deletingDestructor(m_record, 1);
  }
  PreviewRecord(const PreviewRecord&) = delete;
  PreviewRecord& operator=(const PreviewRecord&) = delete;

  // Fails with errorIncomplete without a sub-record or the memory for its
  // name, errorUnsupported when the preview cannot be extracted.
  Status Make(FLTCLIPDATA& parent, CMEPSStream& stream) {
    m_record = FMCreateNewFltClipData(&parent);
    if (m_record == nullptr) return errorIncomplete;
    // Refused memory for the name fails this read with a code, as a missing
    // sub-record does, so that message 3 still falls back to the EPS header.
    std::unique_ptr<char16_t[]> name(new (std::nothrow) char16_t[kPreviewNameSize]());
    if (!name) return errorIncomplete;
    const bool extracted = ExtractPreview(stream, name.get()) != 0;
    FLTCLIPDATA_SetFileName(m_record, name.get());
    if (!extracted) return errorUnsupported;
    m_path = name.get();
    return Status::Success();
  }

  FLTCLIPDATA& operator*() const { return *m_record; }
  FLTCLIPDATA* operator->() const { return m_record; }
  FLTCLIPDATA* get() const { return m_record; }

 private:
  FLTCLIPDATA* m_record = nullptr;
  std::u16string m_path;
};

uint32_t FilterFor(PreviewKind kind) {
  return kind == PreviewWmf ? vmxFilterWmf : vmxFilterTiff;
}

// The header fields the host's filter read, in the order the host expects
// them; the palette into a buffer of the filter's own.
void CopyHeader(const FLTCLIPDATA& sub, FLTCLIPDATA& record) {
  record.width = sub.width;
  record.height = sub.height;
  record.bitsPerPixel = sub.bitsPerPixel;
  record.dataBitsPerPixel = sub.dataBitsPerPixel;
  record.xResolution = sub.xResolution;
  record.yResolution = sub.yResolution;
  record.headerField14 = sub.headerField14;
  record.headerField10 = sub.headerField10;
  record.headerField38 = sub.headerField38;
  record.headerField160 = sub.headerField160;
  // The record never describes more entries than its palette holds.
  record.paletteSize = std::min(sub.paletteSize, kPaletteEntries);
  if (record.paletteSize == 0) return;
  std::unique_ptr<uint8_t[]> palette = NewRecordBytes(kPaletteEntries * 3);
  if (sub.palette != nullptr) std::memcpy(palette.get(), sub.palette, record.paletteSize * 3);
  // Any palette the record holds is ours; an earlier read's is let go.
  AttachPalette(record, std::move(palette));
}

Status ReadPreviewHeader(FLTCLIPDATA& record) {
  CMEPSStream stream(record);
  if (const Status status = CheckCreator(stream); !status.Succeeded()) return status;
  PreviewRecord sub;
  if (const Status status = sub.Make(record, stream); !status.Succeeded()) return status;
  sub->filterId = FilterFor(stream.Preview());
  if (FMReadHeaderCB(sub.get()) == 0) return errorUnsupported;
  CopyHeader(*sub, record);
  FMEndImportCB(sub.get());
  return Status::Success();
}

}  // namespace

int32_t ReadThumbnailHeader(FLTCLIPDATA& record) {
  return Report(record, ReadPreviewHeader(record));
}

Status ImportThumbnail(FLTCLIPDATA& record, CMEPSStream& stream) {
  if ((record.flags & flagNoThumbnailImport) != 0) return Status::Failure();
  PreviewRecord preview;
  if (const Status status = preview.Make(record, stream); !status.Succeeded()) return status;
  FLTCLIPDATA& sub = *preview;
  sub.width = record.width;
  sub.height = record.height;
  sub.flags = kSubRecordFlags;
  sub.cropRect = record.cropRect;
  sub.filterId = FilterFor(stream.Preview());
  if (stream.Preview() == PreviewWmf) {
    // A metafile has no pixels of its own: the host's filter gives its size
    // in the crop rectangle, and the rest is fixed.
    FMReadHeaderCB(&sub);
    for (FLTCLIPDATA* target : {&sub, &record}) {
      target->width = sub.cropRect.right;
      target->height = sub.cropRect.bottom;
      target->bitsPerPixel = kWmfBitsPerPixel;
      target->xResolution = kWmfResolution;
      target->yResolution = kWmfResolution;
      target->paletteSize = kPaletteEntries;
    }
  }
  const bool imported = FMImportClipCB(&sub) != 0;
  if (imported) {
    record.importResult = sub.importResult;
    sub.importResult = 0;
  }
  FMEndImportCB(&sub);
  return SucceedsIf(imported, errorUnsupported);
}
