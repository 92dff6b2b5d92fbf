/*
 * Picks an image format by name or file extension, settles which pixel kind that format stores,
 * and converts a picture to that kind before passing it to the format's writer. One name table
 * serves parsing, listing and file naming. StoredKind is the single rule on kinds: the storability
 * check asks only whether it gives an answer, and WritePicture uses the answer as the conversion's
 * target. Kind and size are checked before any conversion or writer call, so a refused picture
 * costs no work and leaves the descriptor untouched.
 */
#include "writers/image_writers.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "picture/cmyk_transform.h"
#include "support/errors.h"
#include "writers/jpeg_writer.h"
#include "writers/netpbm_writer.h"
#include "writers/png_writer.h"
#include "writers/tiff_writer.h"

namespace meps {

namespace {

// The formats' names, as --format and extensions give them; each format's
// first is the extension it writes.
struct FormatName {
  std::string_view name;
  Format format;
};

// Names must be lower case, because FormatNamed lowers only its argument. A format needs at least
// one row, since ExtensionOf dereferences the row it finds, and the order within a format matters:
// tif before tiff makes the extension .tif.
constexpr FormatName kNames[] = {
    {"png", Format::Png},  {"tif", Format::Tiff},  {"tiff", Format::Tiff},
    {"jpg", Format::Jpeg}, {"jpeg", Format::Jpeg}, {"pbm", Format::Pbm},
    {"pgm", Format::Pgm},  {"ppm", Format::Ppm},   {"pam", Format::Pam}};

}  // namespace

std::optional<Format> FormatNamed(std::string_view name) {
  std::string lower(name);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const FormatName& entry : kNames) {
    if (entry.name == lower) return entry.format;
  }
  return std::nullopt;
}

std::string FormatNames(std::string_view prefix) {
  std::string names;
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    // With the prefix "." the list reads ".png, .tif, .tiff" and so on, ending in ".ppm or .pam".
    if (i != 0) names += i + 1 == std::size(kNames) ? " or " : ", ";
    names += std::string(prefix) + std::string(kNames[i].name);
  }
  return names;
}

std::optional<Format> FormatOfPath(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  // The extension includes its dot: "a.PNG" gives ".PNG" and so Png, while "a" gives nothing and
  // "a." only the dot, both too short to name a format.
  if (extension.size() < 2) return std::nullopt;
  return FormatNamed(std::string_view(extension).substr(1));
}

std::string ExtensionOf(Format format) {
  const auto* entry = std::find_if(std::begin(kNames), std::end(kNames),
                                   [format](const FormatName& e) { return e.format == format; });
  return "." + std::string(entry->name);
}

// An answer equal to kind means the pixels are written as they are, another kind means they are
// converted first, and nullopt means the format refuses them.
std::optional<PixelKind> StoredKind(Format format, PixelKind kind) {
  switch (format) {
    case Format::Tiff:
      return kind;
    case Format::Png:
      return kind == PixelKind::Cmyk ? PixelKind::Rgb : kind;
    case Format::Jpeg:
      if (kind == PixelKind::Rgb || kind == PixelKind::Cmyk) return PixelKind::Rgb;
      if (CanConvert(kind, PixelKind::Grey)) return PixelKind::Grey;
      break;
    case Format::Pam:
      // Netpbm grey is written a byte a pixel, scaled as PostScript draws it.
      return kind == PixelKind::Grey2 || kind == PixelKind::Grey4 ? PixelKind::Grey : kind;
    case Format::Pbm:
      // Only bilevel pictures pass; nothing is thresholded down to one bit.
      if (kind == PixelKind::Bilevel) return kind;
      break;
    case Format::Pgm:
      if (CanConvert(kind, PixelKind::Grey)) return PixelKind::Grey;
      break;
    case Format::Ppm:
      if (CanConvert(kind, PixelKind::Rgb)) return PixelKind::Rgb;
      break;
  }
  return std::nullopt;
}

void RequireStorable(Format format, PixelKind kind) {
  if (StoredKind(format, kind)) return;
  throw UsageError(std::string(ExtensionOf(format)) + " cannot hold " +
                   std::string(KindName(kind)) + " pictures; .tif and .pam hold every kind");
}

void RequireSizeStorable(Format format, int32_t width, int32_t height) {
  // The limit is inclusive, and either side beyond it is enough to refuse.
  if (format != Format::Jpeg || (width <= kJpegLargestSide && height <= kJpegLargestSide)) return;
  throw UsageError(".jpg holds at most " + std::to_string(kJpegLargestSide) +
                   " pixels a side, not " + std::to_string(width) + " x " + std::to_string(height) +
                   "; .png, .tif and .pam hold larger pictures");
}

namespace {

void WriteStored(const Picture& picture, Format format, int descriptor,
                 const std::filesystem::path& path, const WriteOptions& options) {
  switch (format) {
    case Format::Png:
      return WritePng(picture, descriptor, path, options);
    case Format::Tiff:
      return WriteTiff(picture, descriptor, path, options);
    case Format::Jpeg:
      return WriteJpeg(picture, descriptor, path, options);
    case Format::Pbm:
    case Format::Pgm:
    case Format::Ppm:
    case Format::Pam:
      break;
  }
  // The four Netpbm formats share one writer, so it needs the format to tell them apart.
  WriteNetpbm(picture, format, descriptor, path);
}

}  // namespace

void WritePicture(const Picture& picture, Format format, int descriptor,
                  const std::filesystem::path& path, const WriteOptions& options) {
  RequireStorable(format, picture.kind);
  RequireSizeStorable(format, picture.width, picture.height);
  // Holds a value here, as RequireStorable has thrown otherwise.
  const PixelKind kind = *StoredKind(format, picture.kind);
  if (kind == picture.kind) return WriteStored(picture, format, descriptor, path, options);
  if (picture.kind == PixelKind::Cmyk && options.cmykToRgb != nullptr) {
    WriteOptions managed = options;
    managed.srgbProfile = options.cmykToRgb->OutputProfile();
    return WriteStored(ConvertCmyk(picture, *options.cmykToRgb, options.threads), format,
                       descriptor, path, managed);
  }
  WriteStored(Convert(picture, kind), format, descriptor, path, options);
}

// Consumes the picture, so the kind is worked out before the move. An unchanged kind also goes
// through Convert.
void WritePicture(Picture&& picture, Format format, int descriptor,
                  const std::filesystem::path& path, const WriteOptions& options) {
  RequireStorable(format, picture.kind);
  RequireSizeStorable(format, picture.width, picture.height);
  const PixelKind kind = *StoredKind(format, picture.kind);
  if (picture.kind == PixelKind::Cmyk && kind == PixelKind::Rgb && options.cmykToRgb != nullptr) {
    WriteOptions managed = options;
    // The options are copied so that the profile passed on is that of the transform that made the
    // pixels.
    managed.srgbProfile = options.cmykToRgb->OutputProfile();
    return WriteStored(ConvertCmyk(std::move(picture), *options.cmykToRgb, options.threads), format,
                       descriptor, path, managed);
  }
  WriteStored(Convert(std::move(picture), kind), format, descriptor, path, options);
}

}  // namespace meps
