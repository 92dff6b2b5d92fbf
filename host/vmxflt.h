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
 * deletes it through its table's entry 0 with flags 1 (flags 0 only releases
 * what the library keeps in it); null when none can be made. Deleting a
 * record frees its name copy and a palette a header read left in it, never
 * the bitmap in importResult. The functions below act only on records this
 * library made and fail (or do nothing) on any other. */
VMXFLT_API FLTCLIPDATA* FMCreateFltClipData(void);

/* A new record derived from parent, owned by the caller as above; null when
 * parent is null or none can be made. It copies the parent's request, flags
 * and cropRect, and nothing else into its fields: no header field, no name,
 * no pointer the parent owns. Out of sight it remembers the parent's file,
 * the document a preview comes from: its fileHandle (borrowed: keep it open
 * while the new record is in use), else a copy of its fileName. */
VMXFLT_API FLTCLIPDATA* FMCreateNewFltClipData(FLTCLIPDATA* parent);

/* The record keeps its own copy of path; the caller may free its buffer at
 * once and read the path back from fileName. A null path clears it. */
VMXFLT_API void FLTCLIPDATA_SetFileName(FLTCLIPDATA* record, const char16_t* path);

/* Host filter filterId reads the header of fileName into the record; nonzero
 * on success, 0 for a filter this build lacks, any other filterId, or a file
 * the filter cannot read. A filter reads its file afresh on every call.
 *
 * Filled on success: width, height, bitsPerPixel, dataBitsPerPixel (the
 * same), xResolution and yResolution in pixels per kilometre (0 when the
 * file gives none), headerField10, headerField14 and headerField160 (1),
 * headerField38 (0), paletteSize and palette (null without a palette).
 *
 * vmxFilterTiff (libtiff; WIC on Windows): the first image of the file; bitsPerPixel is bits
 * per sample times samples per pixel; palette images bring their colour map,
 * 1 << bits entries of red, green, blue bytes (at most 256). A header is read
 * only for an image the import can decode.
 * vmxFilterWmf (libwmf; GDI on Windows): a placeable metafile (key 9AC6CDD7), sized from its
 * bounding box at 96 pixels per inch, rounded to the nearest pixel; or a
 * plain metafile (no placeable header), sized by its first META_SETWINDOWEXT
 * record at one logical unit a pixel, else by the "%%BoundingBox:" comment of
 * the parent's file (an EPS or DOS EPS file, the first such comment with four
 * numbers in the first 64 KiB of its PostScript) at 96 pixels per inch. 24
 * bits, 3779528 pixels per kilometre (96 per inch), no palette. The size also
 * goes into cropRect as {0, 0, width, height}.
 *
 * The palette is the library's, allocated as an array: FMEndImportCB or
 * deleting the record frees it while the record still points at it; a
 * caller that keeps the pointer and clears the field takes it over. A second
 * header read replaces it. */
VMXFLT_API int32_t FMReadHeaderCB(FLTCLIPDATA* record);

/* What a successful FMImportClipCB leaves in importResult: the address of a
 * VMXBITMAP. It belongs to whoever holds importResult last (a filter moves
 * it into its host's record), who releases it with FMReleaseImportResult;
 * neither FMEndImportCB nor deleting a record touches it.
 *
 * vmxFilterTiff: the first image decoded through libtiff's RGBA reader (on
 * Windows WIC's converter to RGBA, with the same palette and channels);
 * grey images (min-is-black or min-is-white, 1-bit ones too) give 1 channel,
 * images with an alpha sample 4 (colour multiplied by alpha, as that reader
 * gives it), all others, palette images included, 3.
 * vmxFilterWmf: the picture rendered at the header's size on white, 3
 * channels; refused when its records reach no end record within the file.
 * A bitmap drawn at another size than its own is resampled by the renderer
 * (libwmf blends, and does so even at its own size; GDI smooths with
 * HALFTONE), so the two builds agree on such pixels only within the
 * bitmap's neighbouring pixels. */
typedef struct VMXBITMAP {
  int32_t width;
  int32_t height;
  int32_t channels; /* 8 bits each: 1 grey, 3 red-green-blue, 4 with alpha */
  int32_t rowBytes;
  uint8_t* pixels; /* the top row first */
} VMXBITMAP;

/* Host filter filterId imports fileName and leaves the result in
 * importResult; nonzero on success, 0 (importResult untouched) as for
 * FMReadHeaderCB. It needs no header read before it. A result still in
 * importResult is overwritten, not released: take it out first. */
VMXFLT_API int32_t FMImportClipCB(FLTCLIPDATA* record);

/* Releases what importResult holds after a successful FMImportClipCB; 0 is
 * allowed and does nothing. */
VMXFLT_API void FMReleaseImportResult(uint64_t importResult);

/* Releases what a header read or an import left inside the record: the
 * palette of FMReadHeaderCB (palette null, paletteSize 0 afterwards). The
 * filters keep no other state between calls, and importResult stays as it
 * is. Returns 1, or 0 for a record this library did not make. */
VMXFLT_API int32_t FMEndImportCB(FLTCLIPDATA* record);

#ifdef __cplusplus
}
#endif

#endif
