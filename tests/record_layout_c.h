/* What the C host of record_layout_c.c saw of one import. */
#ifndef MEPS_TESTS_RECORD_LAYOUT_C_H
#define MEPS_TESTS_RECORD_LAYOUT_C_H

#include "host/fltclipdata.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CImportResult {
  int32_t headerResult, importResult;
  int32_t width, height, bitsPerPixel;
  uint32_t paletteSize, errorCode;
  int32_t rows, rowPixels, rowBytes;
  int released;
} CImportResult;

/* Messages 3, 1 (with crop) and 6 through entry, on a record C code filled. */
CImportResult ImportFromC(FLTFILTERENTRY entry, const char16_t* name, uint32_t fileSize, RECT crop);

#ifdef __cplusplus
}
#endif

#endif
