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
  return size ? RenderMetafile(*file, *size) : nullptr;
}

}  // namespace

const HostFilter kWmfFilter = {&ReadHeader, &Import, true};
