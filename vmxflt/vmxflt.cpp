// The substitute host library: records with the host's hand-made table of
// virtual functions, and the functions a filter calls on them.
#include "host/vmxflt.h"

#include <algorithm>
#include <new>
#include <type_traits>

#include "support/utf16.h"
#include "vmxflt/host_filter.h"

namespace {

// A record this library made: the host's layout first, then what only the
// library keeps about it.
struct VmxRecord {
  FLTCLIPDATA record;
  // The palette a header read attached. The library frees it only while the
  // record still points at it: whoever takes the pointer out takes it over.
  uint8_t* ownPalette;
  // The file of the record this one was derived from (see ParentFile): the
  // handle as given, or a copy of the name, owned.
  void* parentHandle;
  char16_t* parentName;
};
static_assert(std::is_standard_layout_v<VmxRecord>, "a record's address is that of its VmxRecord");

void ReleaseFileName(FLTCLIPDATA& record) {
  delete[] record.fileName;
  record.fileName = nullptr;
}

// Null when path is null or memory is refused.
char16_t* CopyOf(const char16_t* path) {
  if (path == nullptr) return nullptr;
  const std::size_t length = Utf16Length(path);
  auto* copy = new (std::nothrow) char16_t[length + 1];
  if (copy != nullptr) std::copy(path, path + length + 1, copy);
  return copy;
}

void ReleasePalette(VmxRecord& own) {
  if (own.ownPalette != nullptr && own.record.palette == own.ownPalette) {
    delete[] own.ownPalette;
    own.record.palette = nullptr;
    own.record.paletteSize = 0;
  }
  own.ownPalette = nullptr;
}

void* DeleteRecord(FLTCLIPDATA* self, uint32_t flags) {
  auto* own = reinterpret_cast<VmxRecord*>(self);
  ReleaseFileName(*self);
  ReleasePalette(*own);
  delete[] own->parentName;
  own->parentName = nullptr;
  if ((flags & 1) != 0) {
    delete own;
    return nullptr;
  }
  return self;
}

constexpr FLTCLIPDATA_VTABLE kRecordTable = {&DeleteRecord};

VmxRecord* Ours(FLTCLIPDATA* record) {
  return record != nullptr && record->vtable == &kRecordTable ? reinterpret_cast<VmxRecord*>(record)
                                                              : nullptr;
}

ParentFile ParentOf(const VmxRecord& own) {
  return {own.parentHandle, own.parentName};
}

const HostFilter* FindFilter([[maybe_unused]] uint32_t filterId) {
#ifdef VMXFLT_WITH_TIFF
  if (filterId == vmxFilterTiff) return &kTiffFilter;
#endif
#ifdef VMXFLT_WITH_WMF
  if (filterId == vmxFilterWmf) return &kWmfFilter;
#endif
  return nullptr;
}

// The callers are C: a filter that runs out of memory fails, it does not throw.
template <typename Body>
int32_t Guarded(Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return 0;
  }
}

}  // namespace

void BitmapRelease::operator()(VMXBITMAP* bitmap) const {
  if (bitmap == nullptr) return;
  delete[] bitmap->pixels;
  delete bitmap;
}

bool FitsBitmap(uint64_t width, uint64_t height) {
  return width != 0 && height != 0 && width <= kMaxBitmapPixels / height;
}

BitmapPtr NewBitmap(uint32_t width, uint32_t height, uint32_t channels) {
  if (!FitsBitmap(width, height)) return nullptr;
  BitmapPtr bitmap(new (std::nothrow) VMXBITMAP{});
  if (bitmap == nullptr) return nullptr;
  bitmap->pixels = new (std::nothrow) uint8_t[std::size_t{width} * height * channels]();
  if (bitmap->pixels == nullptr) return nullptr;
  bitmap->width = static_cast<int32_t>(width);
  bitmap->height = static_cast<int32_t>(height);
  bitmap->channels = static_cast<int32_t>(channels);
  bitmap->rowBytes = static_cast<int32_t>(width * channels);
  return bitmap;
}

extern "C" {

VMXFLT_API FLTCLIPDATA* FMCreateFltClipData(void) {
  auto* own = new (std::nothrow) VmxRecord{};
  if (own == nullptr) return nullptr;
  own->record.vtable = &kRecordTable;
  return &own->record;
}

VMXFLT_API FLTCLIPDATA* FMCreateNewFltClipData(FLTCLIPDATA* parent) {
  if (parent == nullptr) return nullptr;
  FLTCLIPDATA* sub = FMCreateFltClipData();
  if (sub == nullptr) return nullptr;
  sub->flags = parent->flags;
  sub->cropRect = parent->cropRect;
  auto* own = reinterpret_cast<VmxRecord*>(sub);
  own->parentHandle = parent->fileHandle;
  // Without its name a metafile that leaves its size to the document
  // cannot be read; everything else still can.
  if (parent->fileHandle == nullptr) own->parentName = CopyOf(parent->fileName);
  return sub;
}

VMXFLT_API void FLTCLIPDATA_SetFileName(FLTCLIPDATA* record, const char16_t* path) {
  if (Ours(record) == nullptr) return;
  ReleaseFileName(*record);
  record->fileName = CopyOf(path);
}

VMXFLT_API int32_t FMReadHeaderCB(FLTCLIPDATA* record) {
  VmxRecord* own = Ours(record);
  const HostFilter* filter = own != nullptr ? FindFilter(record->filterId) : nullptr;
  if (filter == nullptr || record->fileName == nullptr) return 0;
  return Guarded([&] {
    std::optional<PictureHeader> header = filter->readHeader(record->fileName, ParentOf(*own));
    if (!header) return 0;
    ReleasePalette(*own);
    record->width = header->width;
    record->height = header->height;
    record->bitsPerPixel = header->bitsPerPixel;
    record->dataBitsPerPixel = header->bitsPerPixel;
    record->xResolution = header->xResolution;
    record->yResolution = header->yResolution;
    record->headerField10 = 1;
    record->headerField14 = 1;
    record->headerField38 = 0;
    record->headerField160 = 1;
    record->paletteSize = header->paletteSize;
    record->palette = own->ownPalette = header->palette.release();
    if (filter->sizeInCropRect) record->cropRect = RECT{0, 0, header->width, header->height};
    return 1;
  });
}

VMXFLT_API int32_t FMImportClipCB(FLTCLIPDATA* record) {
  VmxRecord* own = Ours(record);
  const HostFilter* filter = own != nullptr ? FindFilter(record->filterId) : nullptr;
  if (filter == nullptr || record->fileName == nullptr) return 0;
  return Guarded([&] {
    BitmapPtr bitmap = filter->import(record->fileName, ParentOf(*own));
    if (bitmap == nullptr) return 0;
    record->importResult = reinterpret_cast<uint64_t>(bitmap.release());
    return 1;
  });
}

VMXFLT_API void FMReleaseImportResult(uint64_t importResult) {
  BitmapRelease{}(reinterpret_cast<VMXBITMAP*>(importResult));
}

VMXFLT_API int32_t FMEndImportCB(FLTCLIPDATA* record) {
  VmxRecord* own = Ours(record);
  if (own == nullptr) return 0;
  ReleasePalette(*own);
  return 1;
}

}  // extern "C"
