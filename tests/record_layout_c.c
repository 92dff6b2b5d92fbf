/* The record's header must compile as C, with the same layout. */
#include "host/fltclipdata.h"
#include "host/vmxflt.h"

size_t RecordSizeInC(void);
size_t RowCallbackOffsetInC(void);
size_t CropRectOffsetInC(void);

size_t RecordSizeInC(void) {
  return sizeof(FLTCLIPDATA);
}
size_t RowCallbackOffsetInC(void) {
  return offsetof(FLTCLIPDATA, rowCallback);
}
size_t CropRectOffsetInC(void) {
  return offsetof(FLTCLIPDATA, cropRect);
}
