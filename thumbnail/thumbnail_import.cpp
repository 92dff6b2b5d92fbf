#include "thumbnail/thumbnail_import.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "filter/filter_objects.h"
#include "header/read_eps_header.h"
#include "host/vmxflt.h"
#include "platform/tvr_utils.h"
#include "record/record_memory.h"
#include "thumbnail/preview_extraction.h"

namespace {

constexpr uint32_t kNoError = 0;
constexpr uint32_t kSubRecordFlags = 2084;  // resample, and the host's 0x20 and 0x04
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

  // 0, or the code to store: 2 without a sub-record, 6 when the preview
  // cannot be extracted.
  uint32_t Make(FLTCLIPDATA& parent, CMEPSStream& stream) {
    m_record = FMCreateNewFltClipData(&parent);
    if (m_record == nullptr) return errorIncomplete;
    const auto name = std::make_unique<char16_t[]>(kPreviewNameSize);
    const int32_t extracted = ExtractPreview(stream, name.get());
    FLTCLIPDATA_SetFileName(m_record, name.get());
    if (extracted == 0) return errorUnsupported;
    m_path = name.get();
    return kNoError;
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

int32_t Fail(FLTCLIPDATA& record, uint32_t error) {
  record.errorCode = error;
  return 0;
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

}  // namespace

int32_t ReadThumbnailHeader(FLTCLIPDATA& record) {
  CMEPSStream stream(record);
  if (const uint32_t error = CheckCreator(stream); error != kNoError) return Fail(record, error);
  PreviewRecord sub;
  if (const uint32_t error = sub.Make(record, stream); error != kNoError) {
    return Fail(record, error);
  }
  sub->filterId = FilterFor(stream.Preview());
  if (FMReadHeaderCB(sub.get()) == 0) return Fail(record, errorUnsupported);
  CopyHeader(*sub, record);
  FMEndImportCB(sub.get());
  return 1;
}

int32_t CMEPSThumbnail::Prepare() {
  return ReadThumbnailHeader(*m_record) != 0 ? 1 : 0;
}

int32_t CMEPSThumbnail::Import() {
  FLTCLIPDATA& record = *m_record;
  if ((record.flags & flagNoThumbnailImport) != 0) return 0;
  PreviewRecord preview;
  if (const uint32_t error = preview.Make(record, *this); error != kNoError) {
    return Fail(record, error);
  }
  FLTCLIPDATA& sub = *preview;
  sub.width = record.width;
  sub.height = record.height;
  sub.flags = kSubRecordFlags;
  sub.cropRect = record.cropRect;
  sub.filterId = FilterFor(Preview());
  if (Preview() == PreviewWmf) {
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
  const int32_t imported = FMImportClipCB(&sub);
  if (imported != 0) {
    record.importResult = sub.importResult;
    sub.importResult = 0;
  } else {
    record.errorCode = errorUnsupported;
  }
  FMEndImportCB(&sub);
  return imported != 0 ? 1 : 0;
}
