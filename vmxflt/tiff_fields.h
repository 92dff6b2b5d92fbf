// What the host's TIFF filter makes of a file's fields, whichever decoder
// reads them: the resolution, the palette, the channels, the pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "vmxflt/host_filter.h"

// Field values as TIFF defines them.
constexpr uint16_t kTiffMinIsWhite = 0;
constexpr uint16_t kTiffMinIsBlack = 1;
constexpr uint16_t kTiffPalette = 3;
constexpr uint16_t kTiffAssociatedAlpha = 1;
constexpr uint16_t kTiffUnassociatedAlpha = 2;
constexpr uint16_t kTiffPerInch = 2;
constexpr uint16_t kTiffPerCentimetre = 3;

// Pixels per kilometre; 0 without an absolute unit, or for a value the
// record cannot hold.
int32_t TiffPixelsPerKilometre(double value, uint16_t unit);

// The colour map of a palette image, entries of 16-bit red, green and blue,
// as red, green, blue bytes. Some writers store 8-bit values: a map without
// a value above 255 is taken as such. Null when memory is refused.
std::unique_ptr<uint8_t[]> TiffPalette(const uint16_t* red, const uint16_t* green,
                                       const uint16_t* blue, uint32_t entries);

// Grey stays one channel and an alpha sample makes four; everything else,
// palette images included, becomes red, green, blue.
uint32_t TiffChannels(std::optional<uint16_t> photometric,
                      std::optional<uint16_t> firstExtraSample);

// A bitmap of the given channels from red, green, blue, alpha words, red in
// the lowest byte; null when the size is out of bounds or memory is refused.
BitmapPtr BitmapFromRgba(const uint32_t* rgba, uint32_t width, uint32_t height, uint32_t channels);
