// Picture files: PNG (libpng), TIFF (libtiff), JPEG (libjpeg-turbo) and
// the Netpbm formats, chosen by the output's extension.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "picture/picture.h"
#include "writers/write_options.h"

namespace meps {

// By name or extension without the dot, in any letter case: png, tif,
// tiff, jpg, jpeg, pbm, pgm, ppm, pam.
std::optional<Format> FormatNamed(std::string_view name);
std::optional<Format> FormatOfPath(const std::filesystem::path& path);
std::string ExtensionOf(Format format);  // with the dot
// Every name FormatNamed takes, each after prefix ("." for extensions), as
// "png, tif, ... or pam".
std::string FormatNames(std::string_view prefix = "");

// The kind a picture of kind is written as, or none when the format cannot
// hold it. PNG, JPEG and PPM take CMYK as RGB (see WriteOptions); JPEG
// takes bilevel, 2-bit and 4-bit grey as 8-bit grey, and no alpha; PBM takes only
// bilevel pictures; PGM bilevel and grey; TIFF everything as it is, PAM too
// but for 2-bit and 4-bit grey, which it takes as 8-bit grey, as PGM does.
std::optional<PixelKind> StoredKind(Format format, PixelKind kind);

// Throws UsageError when format cannot hold a picture of kind.
void RequireStorable(Format format, PixelKind kind);
// Throws UsageError when format cannot hold a picture of width x height:
// JPEG has at most kJpegLargestSide pixels a side.
void RequireSizeStorable(Format format, int32_t width, int32_t height);

// Writes picture, converted to StoredKind, through descriptor (a new file,
// left open), naming path in errors. Resolutions above 0 go into PNG pHYs,
// the TIFF resolution tags and the JFIF header; Netpbm files carry none. Throws UsageError
// as RequireStorable and RequireSizeStorable, or Failure.
void WritePicture(const Picture& picture, Format format, int descriptor,
                  const std::filesystem::path& path, const WriteOptions& options = {});
// The same, converting picture in place where Convert can, so that it is
// held once.
void WritePicture(Picture&& picture, Format format, int descriptor,
                  const std::filesystem::path& path, const WriteOptions& options = {});

}  // namespace meps
