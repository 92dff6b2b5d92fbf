// PNG through libpng.
#pragma once

#include <filesystem>

#include "tool/picture.h"

namespace meps {

struct WriteOptions;

// Writes picture (bilevel, 2-, 4- or 8-bit grey, RGB or RGBA) through a
// copy of descriptor, naming path in errors; its resolution in pHYs. Throws
// Failure.
void WritePng(const Picture& picture, int descriptor, const std::filesystem::path& path,
              const WriteOptions& options);

}  // namespace meps
