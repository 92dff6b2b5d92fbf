/* The layout of the extras block that an import attaches to the record's
 * extras field: the facts a host needs to take it apart, shared by the
 * filter that builds it and the tools that read it. Plain C.
 *
 * Block: a 32-bit size (its own 8 header bytes included) and the value 1,
 * then chunks back to back, unaligned: each a 32-bit body length, a
 * four-byte tag, the body. All numbers little-endian. */
#ifndef MEPS_HOST_EXTRAS_LAYOUT_H
#define MEPS_HOST_EXTRAS_LAYOUT_H

#include <stdint.h>

/* The four tag bytes of each chunk, as they stand in the block. */
#define MEPS_DUOTONE_TAG "toud" /* the duotone block's bytes as the file holds them */
#define MEPS_PATH_TAG "htap"    /* the clipping path */

enum MepsExtrasLayout {
  extrasBlockHeaderSize = 8, /* size, version */
  extrasBlockVersion = 1,
  extrasChunkHeaderSize = 8, /* body length, tag */

  /* The path chunk, from the chunk's first byte: the value 2304 at 8, the
   * values 1, 1 at 12 and 16, a word no one writes at 20, 1 at 24, then the
   * caption, zero-terminated and padded with its zero to a multiple of 4
   * bytes; after it the point count and 1, then the point records. */
  pathVersionOffset = 8,
  pathVersion = 2304,
  /* Words that hold 1 in every chunk the paint program's hosts read; the
   * filter writes them as they expect, without a meaning of its own. */
  pathOneAt12 = 12,
  pathOneAt16 = 16,
  pathOneAt24 = 24,
  pathCaptionOffset = 28,
  /* After the padded caption: the point count, then a word holding 1. */
  pathCountFieldsSize = 8,

  /* A point record: two zero bytes, the flags, the type, two free bytes,
   * x and y as signed 32-bit millionths of the bitmap's width and height
   * from its bottom-left corner, y upward. */
  pathRecordSize = 16,
  pathRecordNodeFlag = 2,
  pathRecordCloseFlag = 3,
  pathRecordCaseFlag = 4, /* 1: the operator was lower case */
  pathRecordType = 5,
  pathRecordX = 8,
  pathRecordY = 12
};

/* The point types of a record. */
enum MepsPathPointType {
  pathMove = 0,
  pathLineEnd = 1,
  pathCurveEnd = 2,
  pathControlPoint = 3 /* two before each curve end */
};

/* The 32-bit little-endian number at at. */
static inline uint32_t MepsReadLE32(const uint8_t* at) {
  /* 0u + widens each byte to unsigned without a cast, in C and C++ alike. */
  return (0u + at[0]) | (0u + at[1]) << 8 | (0u + at[2]) << 16 | (0u + at[3]) << 24;
}

#endif
