/* The host's filter manager library: the functions a filter may call on
 * records. The filter uses them only to hand a DOS EPS preview to the host's
 * own TIFF or WMF filter. */
#ifndef MEPS_HOST_VMXFLT_H
#define MEPS_HOST_VMXFLT_H

#include "fltclipdata.h"

#if defined(_WIN32) && defined(VMXFLT_BUILDING)
#define VMXFLT_API __declspec(dllexport)
#elif defined(_WIN32)
#define VMXFLT_API __declspec(dllimport)
#elif defined(VMXFLT_BUILDING)
#define VMXFLT_API __attribute__((visibility("default")))
#else
#define VMXFLT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Host filters a sub-record's filterId may name. */
enum VmxFilterId { vmxFilterTiff = 772, vmxFilterWmf = 1294 };

/* A new, zeroed record for a host's own request, owned by the caller, who
 * deletes it through its table's entry 0 with flags 1; null when none can be
 * made. */
VMXFLT_API FLTCLIPDATA* FMCreateFltClipData(void);

/* A new record derived from parent (no field of parent is copied), owned by
 * the caller as above; null when none can be made. */
VMXFLT_API FLTCLIPDATA* FMCreateNewFltClipData(FLTCLIPDATA* parent);

/* The record keeps its own copy of path; the caller may free its buffer at
 * once and read the path back from fileName. A null path clears it. */
VMXFLT_API void FLTCLIPDATA_SetFileName(FLTCLIPDATA* record, const char16_t* path);

/* Host filter filterId reads the header of fileName into the record's header
 * fields; nonzero on success. */
VMXFLT_API int32_t FMReadHeaderCB(FLTCLIPDATA* record);

/* What a successful FMImportClipCB leaves in importResult: the address of a
 * VMXBITMAP. It belongs to whoever holds importResult last (a filter moves
 * it into its host's record), who releases it with FMReleaseImportResult. */
typedef struct VMXBITMAP {
  int32_t width;
  int32_t height;
  int32_t channels; /* 8 bits each: 1 grey, 3 red-green-blue, 4 with alpha */
  int32_t rowBytes;
  uint8_t* pixels; /* the top row first */
} VMXBITMAP;

/* Host filter filterId imports fileName and leaves the result in
 * importResult; nonzero on success. */
VMXFLT_API int32_t FMImportClipCB(FLTCLIPDATA* record);

/* Releases what importResult holds after a successful FMImportClipCB; 0 is
 * allowed and does nothing. */
VMXFLT_API void FMReleaseImportResult(uint64_t importResult);

/* Releases what a header read or an import of the record held. */
VMXFLT_API int32_t FMEndImportCB(FLTCLIPDATA* record);

#ifdef __cplusplus
}
#endif

#endif
