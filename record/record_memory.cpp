/*
 * Swaps owned arrays into the record's raw pointers and deletes what was there. Releasing is the
 * same swap with null, so a second release finds nothing to delete.
 */
#include "record/record_memory.h"

#include <utility>

std::unique_ptr<uint8_t[]> NewRecordBytes(std::size_t size) {
  // make_unique value-initialises the array, which zeroes it.
  return std::make_unique<uint8_t[]>(size);
}

void AttachPalette(FLTCLIPDATA& record, std::unique_ptr<uint8_t[]> palette) {
  uint8_t* const held = std::exchange(record.palette, palette.release());
  delete[] held;
}

void AttachExtrasBlock(FLTCLIPDATA& record, std::unique_ptr<uint8_t[]> block) {
  uint8_t* const held = std::exchange(record.extras, block.release());
  delete[] held;
}

void ReleaseAttached(FLTCLIPDATA& record) {
  AttachExtrasBlock(record, nullptr);
  AttachPalette(record, nullptr);
}
