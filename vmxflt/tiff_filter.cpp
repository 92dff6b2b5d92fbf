// The host's TIFF filter, on libtiff: the header from the first directory's
// tags, the pixels through libtiff's RGBA reader, which knows every
// photometric interpretation, depth and compression libtiff does.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <limits>
#include <new>
#include <string>

#include "support/utf16.h"
#include "vmxflt/host_filter.h"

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

// Pixels per kilometre; 0 when the file gives no resolution, no absolute
// unit, or a value the record cannot hold.
int32_t Resolution(TIFF* tiff, uint32_t tag, uint16_t unit) {
  float value = 0;
  if (TIFFGetField(tiff, tag, &value) == 0) return 0;
  double perKilometre = 0;
  switch (unit) {
    case RESUNIT_INCH:
      perKilometre = value * (1e6 / 25.4);
      break;
    case RESUNIT_CENTIMETER:
      perKilometre = value * 1e5;
      break;
    default:
      return 0;
  }
  if (!(perKilometre >= 0 && perKilometre < std::numeric_limits<int32_t>::max())) return 0;
  return static_cast<int32_t>(std::lround(perKilometre));
}

// libtiff's colour map holds 16-bit values, but some writers store 8-bit
// ones; its RGBA reader takes a map without a value above 255 as such, and
// the header does the same so that the palette matches the decoded pixels.
bool ReadPalette(TIFF* tiff, uint16_t bitsPerSample, PictureHeader& header) {
  uint16_t* red = nullptr;
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  // The bound keeps the palette within the 256 entries a record carries.
  if (bitsPerSample > 8 || TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 0) {
    return false;
  }
  const uint32_t entries = 1u << bitsPerSample;
  const auto eightBit = [entries](const uint16_t* map) {
    return std::all_of(map, map + entries, [](uint16_t value) { return value < 256; });
  };
  const int shift = eightBit(red) && eightBit(green) && eightBit(blue) ? 0 : 8;
  std::unique_ptr<uint8_t[]> palette(new (std::nothrow) uint8_t[entries * 3]);
  if (palette == nullptr) return false;
  for (uint32_t entry = 0; entry < entries; ++entry) {
    palette[entry * 3] = static_cast<uint8_t>(red[entry] >> shift);
    palette[entry * 3 + 1] = static_cast<uint8_t>(green[entry] >> shift);
    palette[entry * 3 + 2] = static_cast<uint8_t>(blue[entry] >> shift);
  }
  header.paletteSize = entries;
  header.palette = std::move(palette);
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

// Grey stays one channel and an alpha sample makes four; everything else,
// palette images included, becomes red, green, blue.
uint32_t Channels(TIFF* tiff) {
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  if (extraCount > 0 &&
      (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA)) {
    return 4;
  }
  uint16_t photometric = 0;
  const bool grey =
      TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 0 &&
      (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
  return grey ? 1 : 3;
}

BitmapPtr Import(const char16_t* path, const ParentFile& /*parent*/) {
  const TiffPtr tiff = Open(path);
  if (tiff == nullptr) return nullptr;
  const std::optional<ImageSize> size = SizeOf(tiff.get());
  if (!size) return nullptr;
  const uint32_t channels = Channels(tiff.get());
  BitmapPtr bitmap = NewBitmap(size->width, size->height, channels);
  const std::size_t pixels = std::size_t{size->width} * size->height;
  const std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[pixels]);
  // A damaged file fails rather than giving a partly black picture.
  if (bitmap == nullptr || raster == nullptr ||
      TIFFReadRGBAImageOriented(tiff.get(), size->width, size->height, raster.get(),
                                ORIENTATION_TOPLEFT, 1) == 0) {
    return nullptr;
  }
  // The raster packs red in the lowest byte, then green, blue and alpha.
  constexpr uint32_t kShifts[4] = {0, 8, 16, 24};
  uint8_t* out = bitmap->pixels;
  for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
    for (uint32_t channel = 0; channel < channels; ++channel) {
      *out++ = static_cast<uint8_t>(raster[pixel] >> kShifts[channel]);
    }
  }
  return bitmap;
}

}  // namespace

const HostFilter kTiffFilter = {&ReadHeader, &Import, false};
