// The host's WMF filter, on libwmf: the size from the placeable header, the
// window extent or the document's bounding box, the picture rendered by
// libwmf's gd device, which plays placeable and plain metafiles alike. That
// device hands a finished picture out only as PNG or JPEG bytes (its own gd
// image cannot be freed through libwmf's interface), so it writes PNG into
// memory and libpng reads the pixels back.
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "vmxflt/eps_bounding_box.h"
#include "vmxflt/host_filter.h"

namespace {

// The placeable header before the metafile proper: a 32-bit key, a handle
// word, the bounding box as four signed 16-bit metafile units (left, top,
// right, bottom), the metafile units per inch, a reserved double word and a
// checksum, which nothing here needs.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableBytes = 22;
// The metafile's own header: its type (1 in memory, 2 on disk) and its size
// in words, always 9, then the version, sizes and counts.
constexpr std::size_t kMetaHeaderBytes = 18;
constexpr uint32_t kMetaHeaderWords = 9;
// A record: its size in words (the 6 bytes of size and function included),
// its function, its parameters.
constexpr std::size_t kRecordHeadBytes = 6;
constexpr uint32_t kMetaEof = 0x0000;
constexpr uint32_t kMetaSetWindowExt = 0x020C;  // parameters: y extent, x extent
// Rendered at the resolution metafile viewers assume for a screen.
constexpr uint32_t kDotsPerInch = 96;
constexpr double kPointsPerInch = 72;
constexpr int32_t kPixelsPerKilometre = 3779528;  // 96 per inch

using Bytes = std::vector<uint8_t>;

std::optional<Bytes> ReadFile(const char16_t* path) {
  const std::filesystem::path name(path);
  std::error_code error;
  const auto size = std::filesystem::file_size(name, error);
  if (error) return std::nullopt;
  Bytes bytes(size);
  std::ifstream in(name, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    return std::nullopt;
  }
  return bytes;
}

uint32_t Word(const Bytes& bytes, std::size_t offset) {
  return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8;
}

uint32_t DoubleWord(const Bytes& bytes, std::size_t offset) {
  return Word(bytes, offset) | Word(bytes, offset + 2) << 16;
}

int32_t SignedWord(const Bytes& bytes, std::size_t offset) {
  return static_cast<int16_t>(Word(bytes, offset));
}

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

std::optional<PictureSize> Fitting(PictureSize size) {
  if (!FitsBitmap(size.width, size.height)) return std::nullopt;
  return size;
}

bool IsPlaceable(const Bytes& file) {
  return file.size() >= kPlaceableBytes && DoubleWord(file, 0) == kPlaceableKey;
}

std::optional<PictureSize> PlaceableSize(const Bytes& file) {
  const uint32_t unitsPerInch = Word(file, 14);
  if (unitsPerInch == 0) return std::nullopt;
  // Writers differ in which corner comes first; the span is what counts.
  const auto pixels = [&](std::size_t from, std::size_t to) {
    const auto span =
        static_cast<uint32_t>(std::abs(SignedWord(file, to) - SignedWord(file, from)));
    return (span * kDotsPerInch + unitsPerInch / 2) / unitsPerInch;
  };
  return Fitting({pixels(6, 10), pixels(8, 12)});
}

bool IsPlainMetafile(const Bytes& file) {
  const uint32_t type = file.size() >= kMetaHeaderBytes ? Word(file, 0) : 0;
  return (type == 1 || type == 2) && Word(file, 2) == kMetaHeaderWords;
}

// The first window extent the records set, in logical units; a plain
// metafile plays with one unit a pixel. The window's origin moves the
// picture, not its size.
std::optional<PictureSize> WindowExtent(const Bytes& file) {
  // Each step passes at least one whole record of 6 bytes or more, and a
  // record that would reach past the file ends the walk.
  for (uint64_t at = kMetaHeaderBytes; at + kRecordHeadBytes <= file.size();) {
    const uint64_t bytes = uint64_t{DoubleWord(file, at)} * 2;
    const uint32_t function = Word(file, at + 4);
    if (function == kMetaEof || bytes < kRecordHeadBytes || bytes > file.size() - at) break;
    if (function == kMetaSetWindowExt && bytes >= kRecordHeadBytes + 4) {
      const auto height = static_cast<uint32_t>(std::abs(SignedWord(file, at + 6)));
      const auto width = static_cast<uint32_t>(std::abs(SignedWord(file, at + 8)));
      if (width != 0 && height != 0) return Fitting({width, height});
    }
    at += bytes;
  }
  return std::nullopt;
}

// The EPS bounding box in points, at the screen's resolution.
std::optional<PictureSize> BoundingBoxSize(const ParentFile& parent) {
  const std::optional<EpsBoundingBox> box = ReadEpsBoundingBox(parent);
  if (!box) return std::nullopt;
  // Checked as doubles before the conversion: a hostile box may hold any
  // number, an infinity or none at all.
  const auto pixels = [](double from, double to) -> std::optional<uint32_t> {
    const double span = std::round(std::abs(to - from) * kDotsPerInch / kPointsPerInch);
    if (!(span >= 1 && span <= static_cast<double>(kMaxBitmapPixels))) return std::nullopt;
    return static_cast<uint32_t>(span);
  };
  const std::optional<uint32_t> width = pixels(box->left, box->right);
  const std::optional<uint32_t> height = pixels(box->bottom, box->top);
  if (!width || !height) return std::nullopt;
  return Fitting({*width, *height});
}

// A placeable metafile gives its size in its header. A plain one (as DOS
// EPS writers often embed) gives at most a window extent; without one the
// size is that of its document, the EPS file it was taken from.
std::optional<PictureSize> SizeOf(const Bytes& file, const ParentFile& parent) {
  if (IsPlaceable(file)) return PlaceableSize(file);
  if (!IsPlainMetafile(file)) return std::nullopt;
  if (const std::optional<PictureSize> extent = WindowExtent(file)) return extent;
  return BoundingBoxSize(parent);
}

std::optional<PictureHeader> ReadHeader(const char16_t* path, const ParentFile& parent) {
  const std::optional<Bytes> file = ReadFile(path);
  const std::optional<PictureSize> size = file ? SizeOf(*file, parent) : std::nullopt;
  if (!size) return std::nullopt;
  PictureHeader header;
  header.width = static_cast<int32_t>(size->width);
  header.height = static_cast<int32_t>(size->height);
  header.bitsPerPixel = 24;
  header.xResolution = kPixelsPerKilometre;
  header.yResolution = kPixelsPerKilometre;
  return header;
}

struct ApiDestroy {
  void operator()(wmfAPI* api) const { wmf_api_destroy(api); }
};
using ApiPtr = std::unique_ptr<wmfAPI, ApiDestroy>;

// Called from C inside libwmf: a short count makes the PNG writer fail.
int AppendPng(void* context, char* bytes, int length) noexcept {
  try {
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes,
                                         bytes + length);
    return length;
  } catch (...) {
    return 0;
  }
}

std::optional<Bytes> RenderPng(Bytes& file, PictureSize size) {
  wmfAPI_Options options{};
  options.function = wmf_gd_function;
  wmfAPI* created = nullptr;
  // Without NO_ERROR and NO_DEBUG libwmf reports on stderr.
  const wmf_error_t error = wmf_api_create(
      &created, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG,
      &options);
  const ApiPtr api(created);
  if (error != wmf_E_None) return std::nullopt;
  auto* device = static_cast<wmf_gd_t*>(api->device_data);
  wmfD_Rect box{};
  if ((device->flags & WMF_GD_SUPPORTS_PNG) == 0 ||
      wmf_mem_open(api.get(), file.data(), static_cast<long>(file.size())) != wmf_E_None ||
      wmf_scan(api.get(), 0, &box) != wmf_E_None) {
    return std::nullopt;
  }
  Bytes png;
  device->type = wmf_gd_png;
  device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
  device->sink.context = &png;
  device->sink.function = &AppendPng;
  device->bbox = box;
  device->width = size.width;
  device->height = size.height;
  if (wmf_play(api.get(), 0, &box) != wmf_E_None || png.empty()) return std::nullopt;
  return png;
}

BitmapPtr DecodePng(const Bytes& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return nullptr;
  image.format = PNG_FORMAT_RGB;
  BitmapPtr bitmap = NewBitmap(image.width, image.height, 3);
  if (bitmap == nullptr) {
    png_image_free(&image);
    return nullptr;
  }
  if (png_image_finish_read(&image, nullptr, bitmap->pixels, bitmap->rowBytes, nullptr) == 0) {
    return nullptr;
  }
  return bitmap;
}

BitmapPtr Import(const char16_t* path, const ParentFile& parent) {
  std::optional<Bytes> file = ReadFile(path);
  const std::optional<PictureSize> size = file ? SizeOf(*file, parent) : std::nullopt;
  const std::optional<Bytes> png = size ? RenderPng(*file, *size) : std::nullopt;
  return png ? DecodePng(*png) : nullptr;
}

}  // namespace

const HostFilter kWmfFilter = {&ReadHeader, &Import, true};
