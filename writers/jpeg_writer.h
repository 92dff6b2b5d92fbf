// JPEG through libjpeg-turbo, baseline JFIF.
#pragma once

#include <cstdint>
#include <filesystem>

#include "picture/picture.h"

namespace meps {

struct WriteOptions;

// The longest side libjpeg writes (JPEG_MAX_DIMENSION).
inline constexpr int32_t kJpegLargestSide = 65500;

// Writes picture (8-bit grey or RGB) through a copy of descriptor at the
// options' quality, naming path in errors; its resolution in the JFIF
// header in dots per inch, an sRGB profile in APP2 markers when the options
// carry one. Throws Failure.
void WriteJpeg(const Picture& picture, int descriptor, const std::filesystem::path& path,
               const WriteOptions& options);

}  // namespace meps
