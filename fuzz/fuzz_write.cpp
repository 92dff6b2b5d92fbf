// The tool's picture writers on small pictures of every kind, size, content,
// resolution and thread count: each file written is decoded again (libpng,
// libtiff, libjpeg) and must give back the picture's pixels exactly and its
// resolution; a JPEG, written at quality 100, its pixels within a few
// levels on average.
//
// Input: kind, format, threads, level, TIFF compression, width (2 bytes),
// height (2 bytes), x and y resolution (4 bytes each, pixels per
// kilometre), then the pixel bytes, repeated as needed.
#include <png.h>
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

// jpeglib.h wants FILE and size_t declared before it.
#include <jpeglib.h>

#include "picture/picture.h"
#include "writers/image_writers.h"
#include "writers/writer_support.h"

namespace {

// The formats read back here; the Netpbm formats have no library to check
// them against.
constexpr meps::Format kFormats[] = {meps::Format::Png, meps::Format::Tiff, meps::Format::Jpeg};
constexpr unsigned kMaxThreads = 16;
constexpr double kMostMeanJpegError = 8;
constexpr uint32_t kMaxWidth = 300;   // wide enough for several bytes of packed rows
constexpr uint32_t kMaxHeight = 600;  // tall enough for several bands per thread

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "fuzz_write: %s\n", message.c_str());
  std::abort();
}

class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint32_t Take(int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | (used_ < size_ ? data_[used_++] : 0u);
    return value;
  }
  // The rest, repeated and varied on each repeat, so that tall pictures do
  // not repeat one short row pattern.
  void Fill(std::span<uint8_t> pixels) const {
    const std::size_t rest = size_ - used_;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = rest == 0 ? static_cast<uint8_t>(i * 7)
                            : static_cast<uint8_t>(data_[used_ + i % rest] + i / rest * 37);
    }
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// A decoded file: rows of 8-bit levels (1- to 4-bit levels scaled to
// 0..255) in the picture's channels.
struct Decoded {
  uint32_t width = 0;
  uint32_t height = 0;
  std::size_t channels = 0;
  std::vector<std::vector<uint8_t>> rows;
  bool hasResolution = false;
  double xPerInch = 0;
  double yPerInch = 0;
};

std::vector<uint8_t> Levels(const uint8_t* row, uint32_t width, int bits, std::size_t channels) {
  std::vector<uint8_t> levels(width * channels);
  const int max = (1 << bits) - 1;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::size_t bit = i * static_cast<std::size_t>(bits);
    const int shift = 8 - bits - static_cast<int>(bit % 8);
    levels[i] = static_cast<uint8_t>(((row[bit / 8] >> shift) & max) * 255 / max);
  }
  return levels;
}

struct Memory {
  const std::vector<uint8_t>& bytes;
  std::size_t at = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto& memory = *static_cast<Memory*>(png_get_io_ptr(png));
  if (count > memory.bytes.size() - memory.at) png_error(png, "the file ends early");
  std::memcpy(out, memory.bytes.data() + memory.at, count);
  memory.at += count;
}

void OnPngError(png_structp png, png_const_charp message) {
  static_cast<std::string*>(png_get_error_ptr(png))->assign(message);
  png_longjmp(png, 1);
}

// libpng jumps out of here on errors: nothing here needs destroying.
bool DecodePngGuarded(png_structp png, png_infop info, Memory& memory, Decoded& out) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_read_fn(png, &memory, &ReadFromMemory);
  png_read_info(png, info);
  const int colour = png_get_color_type(png, info);
  const int bits = png_get_bit_depth(png, info);
  if (bits > 8) png_error(png, "more than 8 bits a sample");
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_error(png, "interlaced");
  out.channels = colour == PNG_COLOR_TYPE_GRAY        ? 1
                 : colour == PNG_COLOR_TYPE_RGB       ? 3
                 : colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                      : 0;
  if (out.channels == 0) png_error(png, "neither grey nor RGB");
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  std::vector<uint8_t> row(png_get_rowbytes(png, info));
  for (uint32_t y = 0; y < out.height; ++y) {
    png_read_row(png, row.data(), nullptr);
    out.rows.push_back(Levels(row.data(), out.width, bits, out.channels));
  }
  png_read_end(png, nullptr);
  png_uint_32 x = 0;
  png_uint_32 y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) != 0) {
    if (unit != PNG_RESOLUTION_METER) png_error(png, "pHYs not in metres");
    out.hasResolution = true;
    out.xPerInch = x * 0.0254;
    out.yPerInch = y * 0.0254;
  }
  return true;
}

Decoded DecodePng(const std::vector<uint8_t>& bytes) {
  std::string message;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, &OnPngError, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  Memory memory{bytes};
  Decoded decoded;
  const bool read = info != nullptr && DecodePngGuarded(png, info, memory, decoded);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!read) Fail("libpng cannot read the PNG written: " + message);
  return decoded;
}

struct TiffReader {
  TIFF* tiff;
  ~TiffReader() { TIFFClose(tiff); }
};

// All bits set where the file has the tag not and libtiff knows no default.
template <class T>
T Field(TIFF* tiff, ttag_t tag) {
  auto value = static_cast<T>(~T{});
  TIFFGetFieldDefaulted(tiff, tag, &value);
  return value;
}

// A strip image's rows, or a tiled image's, the tiles cut into rows.
std::vector<std::vector<uint8_t>> TiffRows(TIFF* tiff, uint32_t width, uint32_t height) {
  const auto rowBytes = static_cast<std::size_t>(TIFFScanlineSize64(tiff));
  std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(rowBytes));
  if (!TIFFIsTiled(tiff)) {
    for (uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(tiff, rows[y].data(), y, 0) != 1) Fail("libtiff cannot read a row");
    }
    return rows;
  }
  const auto tileRowBytes = static_cast<std::size_t>(TIFFTileRowSize64(tiff));
  const uint32_t tileWidth = Field<uint32_t>(tiff, TIFFTAG_TILEWIDTH);
  const uint32_t tileHeight = Field<uint32_t>(tiff, TIFFTAG_TILELENGTH);
  std::vector<uint8_t> tile(static_cast<std::size_t>(TIFFTileSize64(tiff)));
  for (uint32_t top = 0; top < height; top += tileHeight) {
    std::size_t across = 0;
    for (uint32_t left = 0; left < width; left += tileWidth, across += tileRowBytes) {
      if (TIFFReadTile(tiff, tile.data(), left, top, 0, 0) < 0) Fail("libtiff cannot read a tile");
      for (uint32_t y = top; y < height && y < top + tileHeight; ++y) {
        const std::size_t count = std::min(tileRowBytes, rowBytes - across);
        std::memcpy(rows[y].data() + across, tile.data() + (y - top) * tileRowBytes, count);
      }
    }
  }
  return rows;
}

std::size_t TiffChannels(TIFF* tiff) {
  const auto samples = Field<uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL);
  switch (Field<uint16_t>(tiff, TIFFTAG_PHOTOMETRIC)) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      if (samples == 1) return 1;
      break;
    case PHOTOMETRIC_RGB:
      if (samples == 3 || samples == 4) return samples;
      break;
    case PHOTOMETRIC_SEPARATED:
      if (samples == 4 && Field<uint16_t>(tiff, TIFFTAG_INKSET) == INKSET_CMYK) return 4;
      break;
    default:
      break;
  }
  Fail("an unexpected TIFF photometric interpretation");
}

void ReadTiffResolution(TIFF* tiff, Decoded& out) {
  float x = 0;
  float y = 0;
  if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) != 1 ||
      TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) != 1) {
    return;
  }
  const auto unit = Field<uint16_t>(tiff, TIFFTAG_RESOLUTIONUNIT);
  if (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER) Fail("a TIFF resolution of no unit");
  const double perInch = unit == RESUNIT_INCH ? 1.0 : 2.54;
  out.hasResolution = true;
  out.xPerInch = x * perInch;
  out.yPerInch = y * perInch;
}

Decoded DecodeTiff(int descriptor) {
  lseek(descriptor, 0, SEEK_SET);
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  // TIFFClose closes the descriptor it was given, the copy.
  TIFF* tiff = TIFFFdOpen(dup(descriptor), "written.tif", "r");
  if (tiff == nullptr) Fail("libtiff cannot open the TIFF written");
  const TiffReader reader{tiff};
  if (Field<uint16_t>(tiff, TIFFTAG_PLANARCONFIG) != PLANARCONFIG_CONTIG) Fail("planes apart");
  Decoded out;
  out.width = Field<uint32_t>(tiff, TIFFTAG_IMAGEWIDTH);
  out.height = Field<uint32_t>(tiff, TIFFTAG_IMAGELENGTH);
  out.channels = TiffChannels(tiff);
  const int bits = Field<uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE);
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8) Fail("an unexpected TIFF sample size");
  const bool whiteIsZero = Field<uint16_t>(tiff, TIFFTAG_PHOTOMETRIC) == PHOTOMETRIC_MINISWHITE;
  for (const std::vector<uint8_t>& row : TiffRows(tiff, out.width, out.height)) {
    out.rows.push_back(Levels(row.data(), out.width, bits, out.channels));
    if (whiteIsZero) {
      for (uint8_t& level : out.rows.back()) level = static_cast<uint8_t>(255 - level);
    }
  }
  ReadTiffResolution(tiff, out);
  return out;
}

// libjpeg's way out of an error is to end the process; a file the writer
// made must decode, so that is a finding.
[[noreturn]] void OnJpegError(j_common_ptr) {
  Fail("libjpeg cannot read the JPEG written");
}

Decoded DecodeJpeg(const std::vector<uint8_t>& bytes) {
  jpeg_decompress_struct jpeg{};
  jpeg_error_mgr errors{};
  jpeg.err = jpeg_std_error(&errors);
  errors.error_exit = &OnJpegError;
  jpeg_create_decompress(&jpeg);
  jpeg_mem_src(&jpeg, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&jpeg, TRUE);
  jpeg_start_decompress(&jpeg);
  Decoded out;
  out.width = jpeg.output_width;
  out.height = jpeg.output_height;
  out.channels = static_cast<std::size_t>(jpeg.output_components);
  std::vector<uint8_t> row(out.width * out.channels);
  while (jpeg.output_scanline < jpeg.output_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_read_scanlines(&jpeg, rows, 1);
    out.rows.push_back(row);
  }
  jpeg_finish_decompress(&jpeg);
  jpeg_destroy_decompress(&jpeg);
  return out;
}

std::vector<uint8_t> Contents(int descriptor) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(lseek(descriptor, 0, SEEK_END)));
  if (pread(descriptor, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    Fail("cannot read the file written back");
  }
  return bytes;
}

void CompareShape(const meps::Picture& stored, const Decoded& decoded) {
  if (decoded.width != static_cast<uint32_t>(stored.width) ||
      decoded.height != static_cast<uint32_t>(stored.height)) {
    Fail("the size differs");
  }
  if (decoded.channels != meps::Channels(stored.kind)) Fail("the channels differ");
}

// JPEG loses detail, not the picture: at quality 100, with colour kept at
// full resolution, the samples stay within a few levels on average.
void CompareLossy(const meps::Picture& stored, const Decoded& decoded) {
  CompareShape(stored, decoded);
  uint64_t error = 0;
  for (int32_t y = 0; y < stored.height; ++y) {
    const std::vector<uint8_t>& got = decoded.rows[static_cast<std::size_t>(y)];
    const uint8_t* wanted = stored.Row(y);
    for (std::size_t i = 0; i < got.size(); ++i) {
      error += static_cast<uint64_t>(std::abs(int{got[i]} - int{wanted[i]}));
    }
  }
  const double samples = double(stored.width) * stored.height * double(decoded.channels);
  if (double(error) / samples > kMostMeanJpegError) Fail("the JPEG is far from the picture");
}

// The formats that hold whole pixels per metre (PNG) leave out a
// resolution under half a pixel per metre.
bool HoldsResolution(const meps::Picture& picture, bool wholePerMetre) {
  return meps::HasResolution(picture) &&
         (!wholePerMetre || (meps::PixelsPerMetre(picture.xResolution) > 0 &&
                             meps::PixelsPerMetre(picture.yResolution) > 0));
}

void Compare(const meps::Picture& stored, const Decoded& decoded, bool wholePerMetre) {
  CompareShape(stored, decoded);
  const int bits = meps::SampleBits(stored.kind);
  for (int32_t y = 0; y < stored.height; ++y) {
    if (Levels(stored.Row(y), decoded.width, bits, decoded.channels) !=
        decoded.rows[static_cast<std::size_t>(y)]) {
      Fail("row " + std::to_string(y) + " differs");
    }
  }
  if (decoded.hasResolution != HoldsResolution(stored, wholePerMetre))
    Fail("the resolution is lost or made up");
  // The formats round the resolution: PNG to pixels per metre, TIFF to a
  // rational.
  const auto near = [](double got, int32_t pixelsPerKilometre) {
    const double wanted = meps::DotsPerInch(pixelsPerKilometre);
    return std::fabs(got - wanted) <= 0.0254 / 2 + wanted * 1e-6;
  };
  if (decoded.hasResolution && (!near(decoded.xPerInch, stored.xResolution) ||
                                !near(decoded.yPerInch, stored.yResolution))) {
    Fail("the resolution differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input input(data, size);
  const auto kind = static_cast<meps::PixelKind>(input.Take(1) % 7);
  const meps::Format format = kFormats[input.Take(1) % std::size(kFormats)];
  meps::WriteOptions options;
  options.threads = 1 + input.Take(1) % kMaxThreads;
  options.level = static_cast<meps::CompressionLevel>(input.Take(1) % 3);
  options.tiffCompression = static_cast<meps::TiffCompression>(input.Take(1) % 4);
  const auto width = static_cast<int32_t>(1 + input.Take(2) % kMaxWidth);
  const auto height = static_cast<int32_t>(1 + input.Take(2) % kMaxHeight);
  meps::Picture picture(width, height, kind);
  picture.xResolution = static_cast<int32_t>(input.Take(4));
  picture.yResolution = static_cast<int32_t>(input.Take(4));
  input.Fill({picture.pixels.data(), picture.pixels.size()});

  const std::optional<meps::PixelKind> storedKind = meps::StoredKind(format, kind);
  if (!storedKind) return 0;  // refused in words before anything is written
  options.quality = 100;
  const int descriptor = memfd_create("fuzz_write", MFD_CLOEXEC);
  if (descriptor < 0) Fail("no memory file");
  meps::WritePicture(picture, format, descriptor, "written", options);
  const meps::Picture stored = *storedKind == kind ? picture : meps::Convert(picture, *storedKind);
  switch (format) {
    case meps::Format::Png:
      Compare(stored, DecodePng(Contents(descriptor)), true);
      break;
    case meps::Format::Jpeg:
      CompareLossy(stored, DecodeJpeg(Contents(descriptor)));
      break;
    default:
      Compare(stored, DecodeTiff(descriptor), false);
  }
  close(descriptor);
  return 0;
}
