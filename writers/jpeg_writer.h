// JPEG through libjpeg-turbo, baseline JFIF, coded in bands on threads.
#pragma once

#include <cstdint>
#include <filesystem>

#include "picture/picture.h"

namespace meps {

struct WriteOptions;

// The longest side libjpeg writes (JPEG_MAX_DIMENSION).
inline constexpr int32_t kJpegLargestSide = 65500;

// The MCU rows between restart markers in a picture of width x height and
// kind (grey or RGB) at quality, 0 for none: the bands of that many MCU
// rows are coded apart. Chosen by the picture alone, never by the threads,
// so that a file is the same on any number of them.
int32_t JpegRestartRows(int32_t width, int32_t height, PixelKind kind, int quality);

// Writes picture (8-bit grey or RGB) through a copy of descriptor at the
// options' quality, naming path in errors; its resolution in the JFIF
// header in dots per inch, an sRGB profile in APP2 markers when the options
// carry one. The bands of JpegRestartRows are coded on options.threads
// threads and joined at their restart markers, byte for byte the file
// libjpeg writes on one thread with that restart interval. Throws Failure.
void WriteJpeg(const Picture& picture, int descriptor, const std::filesystem::path& path,
               const WriteOptions& options);

}  // namespace meps
