/*
 * Stands in for the host library with functions that share one global state. A test sets the
 * answers in that state, the filter calls the functions, and each call adds its name to a list, so
 * the order of calls can be checked afterwards. Sub-records are allocated here and freed through
 * their table, which keeps the count of live ones right.
 */
#include "testing/test_vmxflt.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

TestVmxState g_state;

// Bit 0 of flags decides whether the record itself goes too. Without it the pointers are cleared,
// so a later call deletes only null.
void* DeleteRecord(FLTCLIPDATA* self, uint32_t flags) {
  delete[] self->fileName;
  delete[] self->palette;
  self->fileName = nullptr;
  self->palette = nullptr;
  if ((flags & 1) != 0) {
    --g_state.liveRecords;
    delete self;
    return nullptr;
  }
  return self;
}

constexpr FLTCLIPDATA_VTABLE kTable = {&DeleteRecord};

// Reads the preview file during the call, as it may be gone by the time the test looks.
void Observe(const FLTCLIPDATA& record, const char* call) {
  g_state.calls.push_back(call);
  g_state.filterId = record.filterId;
  g_state.fileName = record.fileName != nullptr ? record.fileName : u"";
  std::ifstream in(std::filesystem::path(g_state.fileName), std::ios::binary | std::ios::ate);
  // tellg gives -1 for a file that did not open; the clamp turns that into no bytes.
  g_state.previewBytes.assign(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)),
                              '\0');
  in.seekg(0);
  in.read(g_state.previewBytes.data(), static_cast<std::streamsize>(g_state.previewBytes.size()));
}

}  // namespace

VMXFLT_API TestVmxState& TestVmx() {
  return g_state;
}

VMXFLT_API void ResetTestVmx() {
  // Also zeroes liveRecords, so records should be deleted before a reset.
  g_state = TestVmxState{};
}

extern "C" {

VMXFLT_API FLTCLIPDATA* FMCreateNewFltClipData(FLTCLIPDATA* /*parent*/) {
  g_state.calls.push_back("create");
  if (g_state.noSubRecord) return nullptr;
  auto* record = new FLTCLIPDATA{};
  record->vtable = &kTable;
  ++g_state.liveRecords;
  return record;
}

VMXFLT_API void FLTCLIPDATA_SetFileName(FLTCLIPDATA* record, const char16_t* path) {
  g_state.calls.push_back("name");
  delete[] record->fileName;
  const std::u16string copy = path != nullptr ? path : u"";
  auto* name = new char16_t[copy.size() + 1];
  // The extra element is the terminator; a null path still yields an allocated, empty name.
  std::copy(copy.c_str(), copy.c_str() + copy.size() + 1, name);
  record->fileName = name;
}

VMXFLT_API int32_t FMReadHeaderCB(FLTCLIPDATA* record) {
  Observe(*record, "header");
  if (g_state.headerFails) return 0;
  const FLTCLIPDATA& h = g_state.header;
  // Copied field by field, because assigning the whole header would overwrite the record's table
  // and name.
  record->width = h.width;
  record->height = h.height;
  record->bitsPerPixel = h.bitsPerPixel;
  record->dataBitsPerPixel = h.dataBitsPerPixel;
  record->xResolution = h.xResolution;
  record->yResolution = h.yResolution;
  record->headerField10 = h.headerField10;
  record->headerField14 = h.headerField14;
  record->headerField38 = h.headerField38;
  record->headerField160 = h.headerField160;
  record->paletteSize = h.paletteSize;
  if (!g_state.palette.empty()) {
    // Allocated with new[] to match the delete[] in DeleteRecord.
    record->palette = new uint8_t[g_state.palette.size()];
    std::copy(g_state.palette.begin(), g_state.palette.end(), record->palette);
  }
  record->cropRect = g_state.wmfSize;
  return 1;
}

VMXFLT_API int32_t FMImportClipCB(FLTCLIPDATA* record) {
  Observe(*record, "import");
  // Copies the pointers, not the blocks behind them; those dangle once the record is deleted.
  g_state.subAtImport = *record;
  if (g_state.importFails) return 0;
  record->importResult = g_state.importResult;
  return 1;
}

VMXFLT_API int32_t FMEndImportCB(FLTCLIPDATA* record) {
  g_state.calls.push_back("end");
  g_state.importResultAtEnd = record->importResult;
  return 1;
}

}  // extern "C"
