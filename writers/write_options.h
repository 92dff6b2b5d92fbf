// What the picture writers are told: the format, and how each format is
// written. The registry that picks a writer is image_writers.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace meps {

class CmykTransform;
class Progress;

enum class Format { Png, Tiff, Jpeg, Pbm, Pgm, Ppm, Pam };

// How hard an encoder compresses: fast, its default, or its best.
enum class CompressionLevel { Fast, Default, Best };

// How TIFF strips are stored; the writer compresses them itself.
enum class TiffCompression { None, Lzw, Deflate, Zstd };

// How a picture is written; each format takes what applies to it.
struct WriteOptions {
  Progress* progress = nullptr;                        // PNG, TIFF and JPEG show their rows on it
  unsigned threads = 1;                                // for the encoders that work in bands
  CompressionLevel level = CompressionLevel::Default;  // PNG
  TiffCompression tiffCompression = TiffCompression::Deflate;
  // How CMYK becomes RGB: through profiles, or when null by the formula of
  // Convert (picture.h).
  const CmykTransform* cmykToRgb = nullptr;
  int quality = 90;  // JPEG, 1 to 100
  // Set when the picture a writer is handed is in sRGB, to the bytes of its
  // ICC profile: PNG then writes an sRGB chunk, TIFF and JPEG embed the bytes.
  std::optional<std::span<const uint8_t>> srgbProfile;
};

}  // namespace meps
