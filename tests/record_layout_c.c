/* A host written in C. The header compiles as C, where its static
 * assertions check every offset again; and a record that C code fills and
 * reads is seen by the filter as it was meant. */
#include <string.h>

#include "host/fltclipdata.h"
#include "host/vmxflt.h"
#include "tests/record_layout_c.h"

static void* KeepRecord(FLTCLIPDATA* self, uint32_t flags) {
  (void)flags;
  return self;
}

static const FLTCLIPDATA_VTABLE kTable = {&KeepRecord};

static uint8_t CountRow(void* data, int32_t rowIndex, int32_t zero, int32_t one, int32_t rowPixels,
                        int32_t rowBytes, int32_t percent, uint64_t context) {
  CImportResult* result = (CImportResult*)(uintptr_t)context;
  (void)data;
  (void)rowIndex;
  (void)zero;
  (void)percent;
  if (one == 1) {
    ++result->rows;
    result->rowPixels = rowPixels;
    result->rowBytes = rowBytes;
  }
  return 1;
}

CImportResult ImportFromC(FLTFILTERENTRY entry, const char16_t* name, uint32_t fileSize,
                          RECT crop) {
  CImportResult result;
  FLTCLIPDATA record;
  memset(&result, 0, sizeof result);
  memset(&record, 0, sizeof record);
  record.vtable = &kTable;
  record.fileName = name;
  record.fileSize = fileSize;
  result.headerResult = entry(MsgReadHeader, &record);
  result.width = record.width;
  result.height = record.height;
  result.bitsPerPixel = record.bitsPerPixel;
  result.paletteSize = record.paletteSize;
  record.cropRect = crop;
  record.rowCallback = &CountRow;
  record.callbackContext = (uint64_t)(uintptr_t)&result;
  result.importResult = entry(MsgImport, &record);
  result.errorCode = record.errorCode;
  entry(MsgRelease, &record);
  result.released = record.palette == NULL && record.extras == NULL;
  return result;
}
