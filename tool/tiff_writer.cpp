/*
 * Writes a Picture as an LZW-compressed TIFF of one directory. WriteTiff opens libtiff on a copy
 * of the caller's descriptor, has SetTiffFields describe the image, then sends the rows from the
 * top down and finishes the directory. The tags must be set before the first row, as libtiff lays
 * out its strips by them. Errors from libtiff gather in a string local to WriteTiff, whose text
 * ends up in the Failure it throws.
 */
#include "tool/tiff_writer.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "tool/errors.h"
#include "tool/image_writers.h"
#include "tool/writer_support.h"

namespace meps {

namespace {

// Keeps only the first error, the likeliest cause of those that follow. The nonzero result tells
// libtiff that the error is dealt with, so its global handler stays out of it.
int OnTiffError(TIFF*, void* user, const char* /*module*/, const char* format, va_list args) {
  auto& message = *static_cast<std::string*>(user);
  if (message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    message = text;
  }
  return 1;
}

// Drops warnings; returning zero would pass them on to libtiff's global handler.
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

void SetTiffFields(TIFF* tiff, const Picture& picture, const WriteOptions& options) {
  uint16_t samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;  // a bilevel 1, a grey level's top is white
  if (picture.kind == PixelKind::Rgb || picture.kind == PixelKind::Rgba) {
    samples = picture.kind == PixelKind::Rgb ? 3 : 4;
    photometric = PHOTOMETRIC_RGB;
  } else if (picture.kind == PixelKind::Cmyk) {
    samples = 4;
    photometric = PHOTOMETRIC_SEPARATED;
    TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  }
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, SampleBits(picture.kind));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  // Declares the fourth sample as alpha that the colours are not multiplied by; undeclared, it
  // would be a sample beyond RGB without a meaning.
  if (picture.kind == PixelKind::Rgba) {
    const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &alpha);
  }
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // libtiff derives the strip height from the row size, so width, sample bits, sample count and
  // planar layout have to be set by now.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  if (HasResolution(picture)) {
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, DotsPerInch(picture.xResolution));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, DotsPerInch(picture.yResolution));
  }
  if (const std::vector<uint8_t>* profile = options.srgbProfile) {
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile->size()), profile->data());
  }
}

}  // namespace

void WriteTiff(const Picture& picture, int descriptor, const std::filesystem::path& path,
               const WriteOptions& options) {
  // The error handler writes here through a pointer, so the string must live until TIFFClose has
  // returned.
  std::string message;
  TIFFOpenOptions* openOptions = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(openOptions, &OnTiffError, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(openOptions, &OnTiffWarning, nullptr);
  // TIFFClose closes the descriptor it was given, the copy.
  const int copy = Duplicate(descriptor, path);
  TIFF* tiff = TIFFFdOpenExt(copy, path.c_str(), "w", openOptions);
  TIFFOpenOptionsFree(openOptions);
  if (tiff == nullptr) {
    // A failed open leaves the copy with its caller, so it is closed here.
    close(copy);
    throw Failure("cannot write " + path.string() + ": " + message);
  }
  SetTiffFields(tiff, picture, options);
  // The codec may work in the row it is given.
  std::vector<uint8_t> row(picture.RowBytes());
  bool written = true;
  for (int32_t y = 0; written && y < picture.height; ++y) {
    std::copy_n(picture.Row(y), row.size(), row.begin());
    written = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1;
    ShowRowsWritten(options.progress, y + 1, picture.height);
  }
  // The directory call stands first so that it runs even after a failed row; with the operands
  // swapped, && would skip it.
  written = TIFFWriteDirectory(tiff) == 1 && written;
  TIFFClose(tiff);
  // TIFFClose returns nothing, so an error while closing shows only in message, which is therefore
  // tested after it.
  if (!written || !message.empty()) throw Failure("cannot write " + path.string() + ": " + message);
}

}  // namespace meps
