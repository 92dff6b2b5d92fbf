// TIFF through libtiff, LZW-compressed.
#pragma once

#include <filesystem>

#include "tool/picture.h"

namespace meps {

struct WriteOptions;

// Writes picture (every kind as it is; CMYK separated with the CMYK ink
// set) through a copy of descriptor, naming path in errors; its resolution
// in dots per inch. Throws Failure.
void WriteTiff(const Picture& picture, int descriptor, const std::filesystem::path& path,
               const WriteOptions& options);

}  // namespace meps
