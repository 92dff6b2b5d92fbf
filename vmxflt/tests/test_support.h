// Files and records for the host library's tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "host/vmxflt.h"
#include "testing/temp_folder.h"

struct RecordDelete {
  void operator()(FLTCLIPDATA* record) const { record->vtable->deletingDestructor(record, 1); }
};
using RecordPtr = std::unique_ptr<FLTCLIPDATA, RecordDelete>;

// A sub-record as the filter makes one: a host record's child naming file
// for filterId.
inline RecordPtr SubRecordFor(const std::filesystem::path& file, uint32_t filterId) {
  const RecordPtr parent(FMCreateFltClipData());
  RecordPtr sub(FMCreateNewFltClipData(parent.get()));
  FLTCLIPDATA_SetFileName(sub.get(), file.u16string().c_str());
  sub->filterId = filterId;
  return sub;
}

struct ResultRelease {
  void operator()(VMXBITMAP* bitmap) const {
    FMReleaseImportResult(reinterpret_cast<uint64_t>(bitmap));
  }
};
using ImportedBitmap = std::unique_ptr<VMXBITMAP, ResultRelease>;

// Takes the bitmap out of the record as the filter does.
inline ImportedBitmap TakeImportResult(FLTCLIPDATA& record) {
  ImportedBitmap bitmap(reinterpret_cast<VMXBITMAP*>(record.importResult));
  record.importResult = 0;
  return bitmap;
}
