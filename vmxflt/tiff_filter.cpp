// The host's TIFF filter, on libtiff: the header from the first directory's
// tags, the pixels through libtiff's RGBA reader, which knows every
// photometric interpretation, depth and compression libtiff does.
#include <tiffio.h>

#include <cstdarg>
#include <new>
#include <string>

#include "support/utf16.h"
#include "vmxflt/host_filter.h"
#include "vmxflt/tiff_fields.h"

namespace {

struct TiffClose {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// A library inside someone else's program neither writes to its stderr nor
// replaces libtiff's process-wide handlers: each file gets quiet ones.
int Quiet(TIFF* /*tiff*/, void* /*context*/, const char* /*module*/, const char* /*format*/,
          va_list /*arguments*/) {
  return 1;
}

TiffPtr Open(const char16_t* path) {
  const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &Quiet, nullptr);
#ifdef _WIN32
  return TiffPtr(TIFFOpenWExt(reinterpret_cast<const wchar_t*>(path), "r", options.get()));
#else
  const std::optional<std::string> name = Utf16ToUtf8(path);
  if (!name) return nullptr;
  return TiffPtr(TIFFOpenExt(name->c_str(), "r", options.get()));
#endif
}

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

std::optional<ImageSize> SizeOf(TIFF* tiff) {
  ImageSize size;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &size.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &size.height);
  if (!FitsBitmap(size.width, size.height)) return std::nullopt;
  return size;
}

// 0 when the file gives no resolution.
int32_t Resolution(TIFF* tiff, uint32_t tag, uint16_t unit) {
  float value = 0;
  if (TIFFGetField(tiff, tag, &value) == 0) return 0;
  return TiffPixelsPerKilometre(value, unit);
}

// libtiff's RGBA reader reads an 8-bit colour map as TiffPalette does, so
// that the palette matches the decoded pixels.
bool ReadPalette(TIFF* tiff, uint16_t bitsPerSample, PictureHeader& header) {
  uint16_t* red = nullptr;
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  // The bound keeps the palette within the 256 entries a record carries.
  if (bitsPerSample > 8 || TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 0) {
    return false;
  }
  const uint32_t entries = 1u << bitsPerSample;
  header.palette = TiffPalette(red, green, blue, entries);
  if (header.palette == nullptr) return false;
  header.paletteSize = entries;
  return true;
}

std::optional<PictureHeader> ReadHeader(const char16_t* path, const ParentFile& /*parent*/) {
  const TiffPtr tiff = Open(path);
  if (tiff == nullptr) return std::nullopt;
  const std::optional<ImageSize> size = SizeOf(tiff.get());
  // A header is only good for what the import can decode.
  char message[1024];
  if (!size || TIFFRGBAImageOK(tiff.get(), message) == 0) return std::nullopt;

  uint16_t bitsPerSample = 0;
  uint16_t samplesPerPixel = 0;
  uint16_t unit = 0;
  uint16_t photometric = 0;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
  PictureHeader header;
  header.width = static_cast<int32_t>(size->width);
  header.height = static_cast<int32_t>(size->height);
  header.bitsPerPixel = bitsPerSample * samplesPerPixel;
  header.xResolution = Resolution(tiff.get(), TIFFTAG_XRESOLUTION, unit);
  header.yResolution = Resolution(tiff.get(), TIFFTAG_YRESOLUTION, unit);
  if (TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) != 0 &&
      photometric == PHOTOMETRIC_PALETTE && !ReadPalette(tiff.get(), bitsPerSample, header)) {
    return std::nullopt;
  }
  return header;
}

uint32_t Channels(TIFF* tiff) {
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  uint16_t photometric = 0;
  return TiffChannels(TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 0
                          ? std::optional(photometric)
                          : std::nullopt,
                      extraCount > 0 ? std::optional(extraTypes[0]) : std::nullopt);
}

BitmapPtr Import(const char16_t* path, const ParentFile& /*parent*/) {
  const TiffPtr tiff = Open(path);
  if (tiff == nullptr) return nullptr;
  const std::optional<ImageSize> size = SizeOf(tiff.get());
  if (!size) return nullptr;
  const std::size_t pixels = std::size_t{size->width} * size->height;
  const std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[pixels]);
  // A damaged file fails rather than giving a partly black picture.
  if (raster == nullptr || TIFFReadRGBAImageOriented(tiff.get(), size->width, size->height,
                                                     raster.get(), ORIENTATION_TOPLEFT, 1) == 0) {
    return nullptr;
  }
  return BitmapFromRgba(raster.get(), size->width, size->height, Channels(tiff.get()));
}

}  // namespace

const HostFilter kTiffFilter = {&ReadHeader, &Import, false};
