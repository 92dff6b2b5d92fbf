// The memory the filter attaches to the host's record: the palette and the
// extras block. The host frees neither; message 6 hands both back here. The
// host's contract asks for the array form of allocation and release, so
// both live in this one module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/fltclipdata.h"

// size zeroed bytes for the record to keep. Throws std::bad_alloc when the
// memory is refused, the one way the filter meets that: FilterEntry turns
// it into errorIncomplete.
std::unique_ptr<uint8_t[]> NewRecordBytes(std::size_t size);

// Frees the palette the record holds (an earlier read's: any palette there
// is the filter's) and puts palette in its place. paletteSize is the
// caller's to set.
void AttachPalette(FLTCLIPDATA& record, std::unique_ptr<uint8_t[]> palette);

// Frees the extras block the record holds (an earlier import's) and puts
// block in its place.
void AttachExtrasBlock(FLTCLIPDATA& record, std::unique_ptr<uint8_t[]> block);

// Message 6: frees the extras block and then the palette, leaving both null.
// paletteSize is not touched.
void ReleaseAttached(FLTCLIPDATA& record);
