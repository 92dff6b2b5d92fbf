// Picture files: PNG (libpng), TIFF (libtiff) and the Netpbm formats,
// chosen by the output's extension.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tool/picture.h"

namespace meps {

class Progress;

enum class Format { Png, Tiff, Pbm, Pgm, Ppm, Pam };

// By name or extension without the dot, in any letter case: png, tif,
// tiff, pbm, pgm, ppm, pam.
std::optional<Format> FormatNamed(std::string_view name);
std::optional<Format> FormatOfPath(const std::filesystem::path& path);
std::string ExtensionOf(Format format);  // with the dot
// Every name FormatNamed takes, each after prefix ("." for extensions), as
// "png, tif, ... or pam".
std::string FormatNames(std::string_view prefix = "");

// The kind a picture of kind is written as, or none when the format cannot
// hold it. PNG and PPM take CMYK as RGB (see Convert); PBM takes only
// bilevel pictures; PGM bilevel and grey; TIFF everything as it is, PAM too
// but for 2-bit and 4-bit grey, which it takes as 8-bit grey, as PGM does.
std::optional<PixelKind> StoredKind(Format format, PixelKind kind);

// Throws UsageError when format cannot hold a picture of kind.
void RequireStorable(Format format, PixelKind kind);

// How hard an encoder compresses: fast, its default, or its best.
enum class CompressionLevel { Fast, Default, Best };

// How TIFF strips are stored; the writer compresses them itself.
enum class TiffCompression { None, Lzw, Deflate, Zstd };

// How a picture is written; each format takes what applies to it.
struct WriteOptions {
  Progress* progress = nullptr;                        // PNG and TIFF show their rows on it
  unsigned threads = 1;                                // for the encoders that work in bands
  CompressionLevel level = CompressionLevel::Default;  // PNG
  TiffCompression tiffCompression = TiffCompression::Deflate;
};

// Writes picture, converted to StoredKind, through descriptor (a new file,
// left open), naming path in errors. Resolutions above 0 go into PNG pHYs
// and the TIFF resolution tags; Netpbm files carry none. Throws UsageError
// as RequireStorable, or Failure.
void WritePicture(const Picture& picture, Format format, int descriptor,
                  const std::filesystem::path& path, const WriteOptions& options = {});
// The same, converting picture in place where Convert can, so that it is
// held once.
void WritePicture(Picture&& picture, Format format, int descriptor,
                  const std::filesystem::path& path, const WriteOptions& options = {});

}  // namespace meps
