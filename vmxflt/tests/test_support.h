// Files and records for the host library's tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "host/vmxflt.h"

// A fresh path in the temp folder; the file, if one is made, goes with it.
class TempPath {
 public:
  explicit TempPath(std::string_view extension)
      : m_path(std::filesystem::temp_directory_path() /
               ("vmxflt-test-" + std::to_string(std::random_device{}()) + std::string(extension))) {
  }
  ~TempPath() {
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
  }
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;

  const std::filesystem::path& Path() const { return m_path; }

  void Write(std::string_view bytes) const {
    std::ofstream(m_path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path m_path;
};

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
