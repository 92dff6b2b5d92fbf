// PNG, filtered and compressed in bands on threads.
#pragma once

#include <cstdint>
#include <filesystem>

#include "picture/picture.h"

namespace meps {

struct WriteOptions;

// Writes picture (bilevel, 2-, 4- or 8-bit grey, RGB or RGBA) through a
// copy of descriptor, naming path in errors; its resolution in pHYs. Bands
// of bandRows rows (0: chosen by the picture's size) are compressed on
// options.threads threads, at options.level; the file is the same on any
// number. Throws Failure.
void WritePng(const Picture& picture, int descriptor, const std::filesystem::path& path,
              const WriteOptions& options, int32_t bandRows = 0);

}  // namespace meps
