/*
 * Compresses one strip's rows in memory, and sets up the layout fields and error handling that the
 * file's writer needs as well. CompressStrip copies the rows, differences them in place when
 * UsesPredictor says so, and passes them to zstd, to a zlib coder or, for LZW, to libtiff writing
 * a small TIFF into a MemoryFile, from which the strip's bytes are cut out. Each call has its own
 * buffers and error message. Whoever stores the result must take the file's tags from
 * CompressionTag and UsesPredictor, or readers will decode the strips wrongly.
 */
#include "writers/tiff_strips.h"

#include <zstd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "support/errors.h"
#include "writers/deflate_bands.h"

namespace meps {

namespace {

// libtiff's own default level for zstd; deflate is ISA-L's default, a few
// per cent larger than libtiff's zlib level 6 at a fraction of its time.
constexpr int kZstdLevel = 9;

// user is the string given to CollectingErrors. Only the first error is kept, cut to 511
// characters; the non-zero return tells libtiff not to call its global handler too.
int OnTiffError(TIFF*, void* user, const char* /*module*/, const char* format, va_list args) {
  auto& message = *static_cast<std::string*>(user);
  if (message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    message = text;
  }
  return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// Also the predictor's distance in bytes, which holds because UsesPredictor admits 8-bit samples
// only.
uint16_t SamplesPerPixel(PixelKind kind) {
  switch (kind) {
    case PixelKind::Rgb:
      return 3;
    case PixelKind::Rgba:
    case PixelKind::Cmyk:
      return 4;
    default:
      break;
  }
  return 1;
}

// Each sample less the same sample of the pixel before it, from the right
// so that the left neighbour is still the original.
void PredictHorizontally(std::span<uint8_t> rows, std::size_t rowBytes, std::size_t samples) {
  for (std::size_t start = 0; start < rows.size(); start += rowBytes) {
    uint8_t* row = rows.data() + start;
    // The first pixel of each row stays as it is. With one sample, 10 12 15 becomes 10 2 3; from
    // the left, 15 would lose the new 2 instead of 12. Differences wrap modulo 256: 5 after 250 is
    // stored as 11.
    for (std::size_t i = rowBytes - 1; i >= samples; --i) {
      row[i] = static_cast<uint8_t>(row[i] - row[i - samples]);
    }
  }
}

std::vector<uint8_t> ZstdCompressed(std::span<const uint8_t> rows) {
  // With room for the worst case, the one call cannot run out of space; the vector is cut to the
  // real size afterwards.
  std::vector<uint8_t> out(ZSTD_compressBound(rows.size()));
  const std::size_t size =
      ZSTD_compress(out.data(), out.size(), rows.data(), rows.size(), kZstdLevel);
  if (ZSTD_isError(size) != 0) throw Failure(std::string("zstd: ") + ZSTD_getErrorName(size));
  out.resize(size);
  return out;
}

// A TIFF in memory, for libtiff's LZW coder: it writes the one strip there.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  // May lie past the end of bytes: the next write fills the gap with zeros.
  std::size_t at = 0;
};

MemoryFile& FileOf(thandle_t handle) {
  return *static_cast<MemoryFile*>(handle);
}

tmsize_t ReadNothing(thandle_t, void*, tmsize_t) {
  return 0;
}

tmsize_t WriteToMemory(thandle_t handle, void* data, tmsize_t size) {
  MemoryFile& file = FileOf(handle);
  const auto count = static_cast<std::size_t>(size);
  if (file.bytes.size() < file.at + count) file.bytes.resize(file.at + count);
  std::memcpy(file.bytes.data() + file.at, data, count);
  file.at += count;
  return size;
}

// For SEEK_SET the offset is already the position. toff_t is unsigned, so a negative offset
// arrives wrapped and the addition wraps it back.
toff_t SeekInMemory(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& file = FileOf(handle);
  if (whence == SEEK_CUR) offset += file.at;
  if (whence == SEEK_END) offset += file.bytes.size();
  file.at = static_cast<std::size_t>(offset);
  return offset;
}

// The MemoryFile belongs to LzwCompressed, which still reads its bytes after TIFFClose, so nothing
// is released here.
int CloseMemory(thandle_t) {
  return 0;
}

toff_t SizeOfMemory(thandle_t handle) {
  return FileOf(handle).bytes.size();
}

// Zero tells libtiff that the file cannot be mapped.
int MapNothing(thandle_t, void**, toff_t*) {
  return 0;
}

void UnmapNothing(thandle_t, void*, toff_t) {}

std::vector<uint8_t> LzwCompressed(std::span<uint8_t> rows, PixelKind kind, int32_t width) {
  MemoryFile file;
  std::string message;
  TIFFOpenOptions* options = CollectingErrors(message);
  TIFF* tiff = TIFFClientOpenExt("strip", "w", &file, &ReadNothing, &WriteToMemory, &SeekInMemory,
                                 &CloseMemory, &SizeOfMemory, &MapNothing, &UnmapNothing, options);
  TIFFOpenOptionsFree(options);
  if (tiff == nullptr) throw Failure("LZW: " + message);
  // One strip holds all the rows, so strip 0 below is the whole result: 261261 bytes in rows of
  // 3003 make a strip of 87 rows.
  const auto height = static_cast<int32_t>(rows.size() / RowBytes(kind, width));
  SetPixelFields(tiff, kind, width, height);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
  // No predictor is set here: CompressStrip has already differenced the rows, and libtiff would do
  // it a second time.
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  const bool written =
      TIFFWriteEncodedStrip(tiff, 0, rows.data(), static_cast<tmsize_t>(rows.size())) >= 0;
  // Asked before TIFFClose, which frees the handle. The directory that closing adds to the memory
  // file is left behind, as only these count bytes are returned.
  const auto offset = static_cast<std::size_t>(TIFFGetStrileOffset(tiff, 0));
  const auto count = static_cast<std::size_t>(TIFFGetStrileByteCount(tiff, 0));
  TIFFClose(tiff);
  if (!written || offset + count > file.bytes.size()) throw Failure("LZW: " + message);
  const auto begin = file.bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  return std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(count));
}

}  // namespace

uint16_t CompressionTag(TiffCompression compression) {
  switch (compression) {
    case TiffCompression::None:
      return COMPRESSION_NONE;
    case TiffCompression::Lzw:
      return COMPRESSION_LZW;
    case TiffCompression::Deflate:
      return COMPRESSION_ADOBE_DEFLATE;
    case TiffCompression::Zstd:
      // Zstd leaves the switch for the last return, as would a new compression without a case of
      // its own.
      break;
  }
  return COMPRESSION_ZSTD;
}

bool UsesPredictor(PixelKind kind, TiffCompression compression) {
  return compression != TiffCompression::None && SampleBits(kind) == 8;
}

void SetPixelFields(TIFF* tiff, PixelKind kind, int32_t width, int32_t height) {
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  if (kind == PixelKind::Rgb || kind == PixelKind::Rgba) photometric = PHOTOMETRIC_RGB;
  if (kind == PixelKind::Cmyk) {
    photometric = PHOTOMETRIC_SEPARATED;
    TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  }
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, SampleBits(kind));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, SamplesPerPixel(kind));
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  if (kind == PixelKind::Rgba) {
    const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &alpha);
  }
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}

// libtiff takes the handlers over when it opens a file, so the options can be freed straight
// after; message must outlive the TIFF, which goes on writing to it.
TIFFOpenOptions* CollectingErrors(std::string& message) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, &OnTiffError, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &OnTiffWarning, nullptr);
  return options;
}

std::vector<uint8_t> CompressStrip(std::span<const uint8_t> rows, PixelKind kind, int32_t width,
                                   TiffCompression compression) {
  if (compression == TiffCompression::None) return {rows.begin(), rows.end()};
  // A copy, because the predictor works in place and the caller's rows are const.
  std::vector<uint8_t> strip(rows.begin(), rows.end());
  if (UsesPredictor(kind, compression)) {
    PredictHorizontally(strip, RowBytes(kind, width), SamplesPerPixel(kind));
  }
  switch (compression) {
    case TiffCompression::Lzw:
      return LzwCompressed(strip, kind, width);
    case TiffCompression::Zstd:
      return ZstdCompressed(strip);
    default:
      break;
  }
  // Adobe deflate: a zlib stream a strip.
  return ZlibWhole(strip);
}

}  // namespace meps
