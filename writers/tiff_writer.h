// TIFF through libtiff: strips compressed in parallel, then handed to
// libtiff as they are stored.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "picture/picture.h"
#include "writers/write_options.h"

namespace meps {

// none, lzw, deflate or zstd, in any letter case.
std::optional<TiffCompression> TiffCompressionNamed(std::string_view name);
// Throws UsageError when this libtiff has no codec for compression, so
// that it could not read the file back.
void RequireTiffCodec(TiffCompression compression);

// Writes picture (every kind as it is; CMYK separated with the CMYK ink
// set) through a copy of descriptor, naming path in errors; its resolution
// in dots per inch. The strips are compressed by options.tiffCompression on
// options.threads threads, 8-bit samples after the horizontal predictor;
// the file is the same for any number of threads. Throws Failure.
void WriteTiff(const Picture& picture, int descriptor, const std::filesystem::path& path,
               const WriteOptions& options);

}  // namespace meps
