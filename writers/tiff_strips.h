// A TIFF strip's rows as each compression stores them, one strip at a
// time and on any thread, for a writer that hands libtiff raw strips.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "writers/write_options.h"

namespace meps {

// The TIFF compression tag's value.
uint16_t CompressionTag(TiffCompression compression);

// The horizontal predictor is taken for whole-byte samples only: on packed
// 1, 2 and 4-bit pixels a byte's difference means nothing.
bool UsesPredictor(PixelKind kind, TiffCompression compression);

// Sets the fields that say how width x height pixels of kind are laid out:
// size, bits and samples, photometric (a bilevel 1 and a grey level's top
// are white; CMYK separated with the CMYK ink set), alpha, contiguous.
void SetPixelFields(TIFF* tiff, PixelKind kind, int32_t width, int32_t height);

// Open options whose error handler keeps the first message in message, and
// whose warnings are dropped. Free with TIFFOpenOptionsFree.
TIFFOpenOptions* CollectingErrors(std::string& message);

// rows, whole rows of kind and width, as compression stores them, after
// the horizontal predictor when UsesPredictor. Throws Failure.
std::vector<uint8_t> CompressStrip(std::span<const uint8_t> rows, PixelKind kind, int32_t width,
                                   TiffCompression compression);

}  // namespace meps
