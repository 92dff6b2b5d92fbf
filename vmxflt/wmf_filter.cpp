// The host's WMF filter: the size from the placeable header, the window
// extent or the document's bounding box; the picture drawn by the platform's
// renderer (libwmf, or GDI on Windows).
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vmxflt/eps_bounding_box.h"
#include "vmxflt/host_filter.h"
#include "vmxflt/wmf_metafile.h"

namespace {

constexpr uint32_t kMetaSetWindowExt = 0x020C;  // parameters: y extent, x extent
// Rendered at the resolution metafile viewers assume for a screen.
constexpr uint32_t kDotsPerInch = 96;
constexpr double kPointsPerInch = 72;
constexpr int32_t kPixelsPerKilometre = 3779528;  // 96 per inch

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

std::optional<PictureSize> Fitting(PictureSize size) {
  if (!FitsBitmap(size.width, size.height)) return std::nullopt;
  return size;
}

std::optional<PictureSize> PlaceableSize(const Bytes& file) {
  const uint32_t unitsPerInch = Word(file, 14);
  if (unitsPerInch == 0) return std::nullopt;
  // Writers differ in which corner comes first; the span is what counts.
  const auto pixels = [&](int32_t from, int32_t to) {
    const auto span = static_cast<uint32_t>(std::abs(to - from));
    return (span * kDotsPerInch + unitsPerInch / 2) / unitsPerInch;
  };
  const MetafileBox box = PlaceableBox(file);
  return Fitting({pixels(box.left, box.right), pixels(box.top, box.bottom)});
}

bool IsPlainMetafile(const Bytes& file) {
  const uint32_t type = file.size() >= kMetaHeaderBytes ? Word(file, 0) : 0;
  return (type == 1 || type == 2) && Word(file, 2) == kMetaHeaderWords;
}

// The first window extent the records set, in logical units; a plain
// metafile plays with one unit a pixel. The window's origin moves the
// picture, not its size.
std::optional<PictureSize> WindowExtent(const Bytes& file) {
  std::optional<PictureSize> extent;
  ForEachRecord(file, 0, [&](std::size_t at, std::size_t bytes, uint32_t function) {
    if (function != kMetaSetWindowExt || bytes < kRecordHeadBytes + 4) return true;
    const auto height = static_cast<uint32_t>(std::abs(SignedWord(file, at + 6)));
    const auto width = static_cast<uint32_t>(std::abs(SignedWord(file, at + 8)));
    if (width == 0 || height == 0) return true;
    extent = Fitting({width, height});
    return false;
  });
  return extent;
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

// Where a record's device-independent bitmap begins, after the record's
// head and its parameters; 0 for records without one.
std::size_t DibOffset(uint32_t function) {
  switch (function) {
    case 0x0142:  // META_DIBCREATEPATTERNBRUSH: style, colour usage
      return kRecordHeadBytes + 4;
    case 0x0940:  // META_DIBBITBLT: operation, 6 words
      return kRecordHeadBytes + 16;
    case 0x0B41:  // META_DIBSTRETCHBLT: operation, 8 words
      return kRecordHeadBytes + 20;
    case 0x0D33:  // META_SETDIBTODEV: 9 words
      return kRecordHeadBytes + 18;
    case 0x0F43:  // META_STRETCHDIB: operation, 9 words
      return kRecordHeadBytes + 22;
    default:
      return 0;
  }
}

// Renderers allocate a bitmap's pixels as its header states them; an
// embedded bitmap of a preview larger than this is taken for damage.
constexpr uint64_t kMaxDibPixels = uint64_t{1} << 24;

// A bitmap the renderers can read: a header of the core's 12 bytes or of
// 40 and more (on a shorter one libwmf reads for ever and GDI past the
// record), a size within kMaxDibPixels, and its colour table and
// uncompressed rows within the record (libwmf allocates the table as
// claimed).
bool DibReadable(const Bytes& file, std::size_t dib, std::size_t end) {
  const uint32_t headerBytes = DoubleWord(file, dib);
  if (headerBytes == 12) return true;
  if (headerBytes < 40 || end - dib < headerBytes) return false;
  const int64_t width = static_cast<int32_t>(DoubleWord(file, dib + 4));
  const int64_t height = static_cast<int32_t>(DoubleWord(file, dib + 8));
  const uint32_t bits = Word(file, dib + 14);
  const uint32_t compression = DoubleWord(file, dib + 16);
  const uint64_t colourBytes = uint64_t{DoubleWord(file, dib + 32)} * 4;
  const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
  if (width <= 0 || rows == 0 || static_cast<uint64_t>(width) * rows > kMaxDibPixels) return false;
  const bool runLengths = compression == 1 || compression == 2;
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  const uint64_t bodyBytes = end - dib - headerBytes;
  return colourBytes + (runLengths ? 0 : rowBytes * rows) <= bodyBytes;
}

// Whether every bitmap in the metafile is one DibReadable takes.
bool BitmapsReadable(const Bytes& file) {
  const std::size_t start = IsPlaceable(file) ? kPlaceableBytes : 0;
  bool readable = true;
  ForEachRecord(file, start, [&](std::size_t at, std::size_t bytes, uint32_t function) {
    const std::size_t dib = DibOffset(function);
    if (dib == 0 || bytes < dib + 4) return true;
    readable = DibReadable(file, at + dib, at + bytes);
    return readable;
  });
  return readable;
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

BitmapPtr Import(const char16_t* path, const ParentFile& parent) {
  std::optional<Bytes> file = ReadFile(path);
  const std::optional<PictureSize> size = file ? SizeOf(*file, parent) : std::nullopt;
  return size && BitmapsReadable(*file) ? RenderMetafile(*file, *size) : nullptr;
}

}  // namespace

const HostFilter kWmfFilter = {&ReadHeader, &Import, true};
