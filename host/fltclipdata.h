/* The host's clip record and the filter's entry point.
 *
 * The record's layout is fixed by the host's filter manager: every field the
 * filter uses sits at the offset given beside it, and the bytes in between
 * belong to the host. The layout is that of a 64-bit process. This header is
 * plain C so that hosts written in C can use it as well. */
#ifndef MEPS_HOST_FLTCLIPDATA_H
#define MEPS_HOST_FLTCLIPDATA_H

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#else
/* The Windows rectangle: inclusive left/top, exclusive right/bottom by the
 * Windows rules, four signed 32-bit edges. */
typedef struct tagRECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} RECT;
#endif

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

typedef struct FLTCLIPDATA FLTCLIPDATA;

/* The record is an object of a polymorphic class of the host. Its table of
 * virtual functions is laid out by hand because the host's compiler fixes it:
 * entry 0 is the deleting destructor, called with flags 1 to free a record. */
typedef struct FLTCLIPDATA_VTABLE {
  void* (*deletingDestructor)(FLTCLIPDATA* self, uint32_t flags);
} FLTCLIPDATA_VTABLE;

/* Receives the start call and every row. Only the lowest byte of the answer
 * is looked at. Arguments: buffer (or the record on the start call), row
 * index, 0, 1, pixels in the row, bytes in the row, percentage done, and the
 * record's callbackContext. */
typedef uint8_t (*FLTROWCALLBACK)(void* data, int32_t rowIndex, int32_t zero, int32_t one,
                                  int32_t rowPixels, int32_t rowBytes, int32_t percent,
                                  uint64_t context);

struct FLTCLIPDATA {
  const FLTCLIPDATA_VTABLE* vtable; /* 0x000 */
  uint32_t flags;                   /* 0x008 */
  uint8_t reserved00C[0x010 - 0x00C];
  uint32_t headerField10; /* 0x010 */
  uint32_t headerField14; /* 0x014 */
  uint8_t reserved018[0x01C - 0x018];
  int32_t width;            /* 0x01C */
  int32_t height;           /* 0x020 */
  int32_t bitsPerPixel;     /* 0x024 */
  int32_t dataBitsPerPixel; /* 0x028 */
  int32_t xResolution;      /* 0x02C, pixels per kilometre */
  int32_t yResolution;      /* 0x030, pixels per kilometre */
  uint8_t reserved034[0x038 - 0x034];
  uint32_t headerField38; /* 0x038 */
  uint8_t reserved03C[0x040 - 0x03C];
  const char16_t* fileName; /* 0x040, zero-terminated UTF-16; used when fileHandle is null */
  uint8_t reserved048[0x050 - 0x048];
  /* 0x050: a Windows HANDLE; on POSIX a file descriptor carried as the
   * pointer's integer value, so 0 means none. Never closed by the filter. */
  void* fileHandle;
  uint8_t reserved058[0x088 - 0x058];
  uint64_t importResult; /* 0x088 */
  uint8_t reserved090[0x0AC - 0x090];
  RECT cropRect;      /* 0x0AC */
  uint32_t filterId;  /* 0x0BC */
  uint32_t errorCode; /* 0x0C0 */
  uint8_t reserved0C4[0x0D0 - 0x0C4];
  uint32_t paletteSize; /* 0x0D0 */
  uint8_t reserved0D4[0x0D8 - 0x0D4];
  uint8_t* palette;  /* 0x0D8, paletteSize entries of three bytes */
  uint32_t fileSize; /* 0x0E0 */
  uint8_t reserved0E4[0x160 - 0x0E4];
  uint32_t headerField160; /* 0x160 */
  uint8_t reserved164[0x170 - 0x164];
  uint8_t* extras; /* 0x170 */
  uint8_t reserved178[0x1E8 - 0x178];
  uint64_t callbackContext; /* 0x1E8 */
  uint8_t reserved1F0[0x2F8 - 0x1F0];
  FLTROWCALLBACK rowCallback; /* 0x2F8 */
};

#ifdef __cplusplus
#define MEPS_STATIC_ASSERT static_assert
#else
#define MEPS_STATIC_ASSERT _Static_assert
#endif
#define MEPS_ASSERT_OFFSET(field, offset) \
  MEPS_STATIC_ASSERT(offsetof(FLTCLIPDATA, field) == (offset), #field " must sit at " #offset)
MEPS_STATIC_ASSERT(sizeof(void*) == 8, "the record's layout is that of a 64-bit process");
MEPS_STATIC_ASSERT(sizeof(RECT) == 16, "RECT is four 32-bit edges");
MEPS_ASSERT_OFFSET(vtable, 0x000);
MEPS_ASSERT_OFFSET(flags, 0x008);
MEPS_ASSERT_OFFSET(headerField10, 0x010);
MEPS_ASSERT_OFFSET(headerField14, 0x014);
MEPS_ASSERT_OFFSET(width, 0x01C);
MEPS_ASSERT_OFFSET(height, 0x020);
MEPS_ASSERT_OFFSET(bitsPerPixel, 0x024);
MEPS_ASSERT_OFFSET(dataBitsPerPixel, 0x028);
MEPS_ASSERT_OFFSET(xResolution, 0x02C);
MEPS_ASSERT_OFFSET(yResolution, 0x030);
MEPS_ASSERT_OFFSET(headerField38, 0x038);
MEPS_ASSERT_OFFSET(fileName, 0x040);
MEPS_ASSERT_OFFSET(fileHandle, 0x050);
MEPS_ASSERT_OFFSET(importResult, 0x088);
MEPS_ASSERT_OFFSET(cropRect, 0x0AC);
MEPS_ASSERT_OFFSET(filterId, 0x0BC);
MEPS_ASSERT_OFFSET(errorCode, 0x0C0);
MEPS_ASSERT_OFFSET(paletteSize, 0x0D0);
MEPS_ASSERT_OFFSET(palette, 0x0D8);
MEPS_ASSERT_OFFSET(fileSize, 0x0E0);
MEPS_ASSERT_OFFSET(headerField160, 0x160);
MEPS_ASSERT_OFFSET(extras, 0x170);
MEPS_ASSERT_OFFSET(callbackContext, 0x1E8);
MEPS_ASSERT_OFFSET(rowCallback, 0x2F8);
MEPS_STATIC_ASSERT(sizeof(FLTCLIPDATA) == 0x300, "the record ends after rowCallback");
#undef MEPS_ASSERT_OFFSET
#undef MEPS_STATIC_ASSERT

/* Messages of FilterEntry. Every other message succeeds and does nothing. */
enum FltMessage {
  MsgImport = 1,     /* deliver the rows through rowCallback */
  MsgReadHeader = 3, /* fill the header fields */
  MsgRelease = 6     /* free the palette and the extras block */
};

/* Bits of flags that the filter tests. */
enum FltFlag {
  flagThumbnail = 0x40,         /* answer from the DOS EPS preview */
  flagNoThumbnailImport = 0x80, /* a thumbnail import does nothing */
  flagResample = 0x800          /* with a non-empty cropRect: resample to its size */
};

/* Codes the filter leaves in errorCode on failure; a later success never
 * clears one. docs/errors.md tells what each means for a host. */
enum FltError {
  /* A line that must follow a keyword is missing; the host gave no
   * sub-record; or memory for a buffer was refused. */
  errorIncomplete = 2,
  /* Not an image this filter reads: version below 7, a required keyword
   * missing, or the preview could not be read. */
  errorUnsupported = 6,
  /* The creator "Tavro MOSAIC-WERK" is not in the file. */
  errorNotMosaicWerk = 7,
  /* The creator or bounding-box line cannot be read; or the file could not
   * be opened, sought or read. */
  errorUnreadable = 8
};

/* The filter's one export, FilterEntry: returns 1 on success, 0 on failure
 * (the cause, where there is one, in errorCode). Hosts usually load the
 * library at run time and look it up under this name. */
typedef int32_t (*FLTFILTERENTRY)(uint32_t message, FLTCLIPDATA* record);
int32_t FilterEntry(uint32_t message, FLTCLIPDATA* record);

#ifdef __cplusplus
}
#endif

#endif
