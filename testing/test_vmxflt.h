// A host library for the tests, in place of vmxflt: it records what the
// filter asks of it and can be told to fail each step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/fltclipdata.h"
#include "host/vmxflt.h"

struct TestVmxState {
  // What to do.
  bool noSubRecord = false;
  bool headerFails = false;
  bool importFails = false;
  FLTCLIPDATA header{};          // header fields a header read leaves in the sub-record
  std::vector<uint8_t> palette;  // the palette it attaches (paletteSize from header)
  RECT wmfSize{0, 0, 0, 0};      // the crop rectangle a WMF header read leaves
  uint64_t importResult = 0x5EED;

  // What happened.
  std::vector<std::string> calls;  // "create", "name", "header", "import", "end"
  uint32_t filterId = 0;           // at the last header read or import
  std::u16string fileName;         // the sub-record's name at that time
  std::string previewBytes;        // the file's bytes at that time
  FLTCLIPDATA subAtImport{};       // the sub-record as the import received it
  uint64_t importResultAtEnd = ~uint64_t{0};
  int32_t liveRecords = 0;
};

VMXFLT_API TestVmxState& TestVmx();
VMXFLT_API void ResetTestVmx();
