// The substitute host library: records with the host's hand-made table of
// virtual functions, and the functions a filter calls on them.
#include "host/vmxflt.h"

#include <algorithm>
#include <new>

#include "platform/utf16.h"

namespace {

void ReleaseFileName(FLTCLIPDATA& record) {
  delete[] record.fileName;
  record.fileName = nullptr;
}

void* DeleteRecord(FLTCLIPDATA* self, uint32_t flags) {
  ReleaseFileName(*self);
  if ((flags & 1) != 0) {
    delete self;
    return nullptr;
  }
  return self;
}

constexpr FLTCLIPDATA_VTABLE kRecordTable = {&DeleteRecord};

}  // namespace

extern "C" {

VMXFLT_API FLTCLIPDATA* FMCreateFltClipData(void) {
  auto* record = new (std::nothrow) FLTCLIPDATA{};
  if (record != nullptr) record->vtable = &kRecordTable;
  return record;
}

VMXFLT_API FLTCLIPDATA* FMCreateNewFltClipData(FLTCLIPDATA* parent) {
  return parent != nullptr ? FMCreateFltClipData() : nullptr;
}

VMXFLT_API void FLTCLIPDATA_SetFileName(FLTCLIPDATA* record, const char16_t* path) {
  if (record == nullptr) return;
  ReleaseFileName(*record);
  if (path == nullptr) return;
  const std::size_t length = Utf16Length(path);
  auto* copy = new (std::nothrow) char16_t[length + 1];
  if (copy == nullptr) return;
  std::copy(path, path + length + 1, copy);
  record->fileName = copy;
}

// The host's TIFF and WMF filters are not part of this library yet.
VMXFLT_API int32_t FMReadHeaderCB(FLTCLIPDATA* /*record*/) {
  return 0;
}

VMXFLT_API int32_t FMImportClipCB(FLTCLIPDATA* /*record*/) {
  return 0;
}

VMXFLT_API int32_t FMEndImportCB(FLTCLIPDATA* /*record*/) {
  return 1;
}

}  // extern "C"
