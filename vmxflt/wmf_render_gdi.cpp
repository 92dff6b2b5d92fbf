// The host's WMF filter draws on Windows through GDI: the metafile played
// into a 24-bit DIB section of the picture's size, its picture's logical
// rectangle mapped onto the whole bitmap. GDI needs no display for a memory
// device context.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

#include "vmxflt/wmf_metafile.h"

namespace {

struct MetafileDelete {
  void operator()(HMETAFILE metafile) const { DeleteMetaFile(metafile); }
};
using MetafilePtr = std::unique_ptr<std::remove_pointer_t<HMETAFILE>, MetafileDelete>;

constexpr uint16_t kMemoryMetafile = 1;
constexpr uint16_t kMetafileVersion = 0x0300;
constexpr uint8_t kEndRecord[kRecordHeadBytes] = {3, 0, 0, 0, 0, 0};

void PutWord(Bytes& bytes, std::size_t offset, uint32_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutDoubleWord(Bytes& bytes, std::size_t offset, uint32_t value) {
  PutWord(bytes, offset, value & 0xFFFF);
  PutWord(bytes, offset + 2, value >> 16);
}

// GDI takes a metafile from memory as a version 3 memory metafile and walks
// its records by their own sizes: the copy holds the header and the records
// before the end record, which must lie within the file (libwmf refuses a
// file without one), then an end record, and says so in its header. Disk
// metafiles and version 1 ones hold the same records.
std::optional<Bytes> PlayableCopy(const Bytes& file) {
  const std::size_t start = IsPlaceable(file) ? kPlaceableBytes : 0;
  if (file.size() < start + kMetaHeaderBytes) return std::nullopt;
  std::size_t end = start + kMetaHeaderBytes;
  std::size_t largest = kRecordHeadBytes;
  const bool whole =
      ForEachRecord(file, start, [&](std::size_t at, std::size_t bytes, uint32_t /*function*/) {
        end = at + bytes;
        largest = std::max(largest, bytes);
        return true;
      });
  if (!whole) return std::nullopt;
  Bytes copy(file.begin() + static_cast<std::ptrdiff_t>(start),
             file.begin() + static_cast<std::ptrdiff_t>(end));
  copy.insert(copy.end(), std::begin(kEndRecord), std::end(kEndRecord));
  // GDI takes the size in bytes as a UINT.
  if (copy.size() > UINT_MAX) return std::nullopt;
  PutWord(copy, 0, kMemoryMetafile);
  PutWord(copy, 4, kMetafileVersion);
  PutDoubleWord(copy, 6, static_cast<uint32_t>(copy.size() / 2));
  PutDoubleWord(copy, 12, static_cast<uint32_t>(largest / 2));
  return copy;
}

MetafilePtr Load(const Bytes& file) {
  const std::optional<Bytes> copy = PlayableCopy(file);
  if (!copy) return nullptr;
  return MetafilePtr(SetMetaFileBitsEx(static_cast<UINT>(copy->size()), copy->data()));
}

// Where the records draw, in logical units, as a recording of them at one
// unit a pixel bounds it; empty when they draw nothing.
RECT DrawnRectangle(HMETAFILE metafile) {
  RECT drawn{0, 0, 0, 0};
  const HDC recorder = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  if (recorder == nullptr) return drawn;
  PlayMetaFile(recorder, metafile);
  const HENHMETAFILE recording = CloseEnhMetaFile(recorder);
  if (recording == nullptr) return drawn;
  ENHMETAHEADER header{};
  // The bounds are inclusive; an empty recording has right below left.
  if (GetEnhMetaFileHeader(recording, sizeof header, &header) != 0 &&
      header.rclBounds.right >= header.rclBounds.left &&
      header.rclBounds.bottom >= header.rclBounds.top) {
    drawn = {header.rclBounds.left, header.rclBounds.top, header.rclBounds.right + 1,
             header.rclBounds.bottom + 1};
  }
  DeleteEnhMetaFile(recording);
  return drawn;
}

// The logical rectangle of the picture: a placeable header's box; else what
// the records draw on, so that a metafile without a window fills its
// document's size. A window the records set replaces it as they play.
RECT PictureRectangle(const Bytes& file, HMETAFILE metafile, PictureSize size) {
  if (IsPlaceable(file)) {
    const MetafileBox box = PlaceableBox(file);
    return {std::min(box.left, box.right), std::min(box.top, box.bottom),
            std::max(box.left, box.right), std::max(box.top, box.bottom)};
  }
  const RECT drawn = DrawnRectangle(metafile);
  if (IsRectEmpty(&drawn)) {
    return {0, 0, static_cast<LONG>(size.width), static_cast<LONG>(size.height)};
  }
  return drawn;
}

// A memory device context drawing into a top-down 24-bit DIB section.
class Canvas {
 public:
  explicit Canvas(PictureSize size) : m_size(size) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(size.width);
    info.bmiHeader.biHeight = -static_cast<LONG>(size.height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    m_context = CreateCompatibleDC(nullptr);
    if (m_context == nullptr) return;
    m_bitmap = CreateDIBSection(m_context, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
    if (m_bitmap == nullptr) return;
    m_previous = SelectObject(m_context, m_bitmap);
    std::memset(m_bits, 0xFF, Stride() * size.height);
  }
  ~Canvas() {
    if (m_previous != nullptr) SelectObject(m_context, m_previous);
    if (m_bitmap != nullptr) DeleteObject(m_bitmap);
    if (m_context != nullptr) DeleteDC(m_context);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool IsReady() const { return m_previous != nullptr; }
  HDC Context() const { return m_context; }

  // The picture, red, green, blue; null when memory is refused.
  BitmapPtr Pixels() const {
    GdiFlush();
    BitmapPtr bitmap = NewBitmap(m_size.width, m_size.height, 3);
    if (bitmap == nullptr) return nullptr;
    for (uint32_t y = 0; y < m_size.height; ++y) {
      const auto* in = static_cast<const uint8_t*>(m_bits) + y * Stride();
      uint8_t* out = bitmap->pixels + std::size_t{y} * static_cast<uint32_t>(bitmap->rowBytes);
      for (uint32_t x = 0; x < m_size.width; ++x, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    }
    return bitmap;
  }

 private:
  // DIB rows are padded to four bytes.
  std::size_t Stride() const { return (std::size_t{m_size.width} * 3 + 3) & ~std::size_t{3}; }

  PictureSize m_size;
  HDC m_context = nullptr;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_previous = nullptr;
  void* m_bits = nullptr;
};

// The picture's rectangle onto the whole bitmap; bitmaps stretched with
// GDI's smoothing.
void MapPicture(HDC context, const RECT& picture, PictureSize size) {
  SetMapMode(context, MM_ANISOTROPIC);
  SetWindowOrgEx(context, picture.left, picture.top, nullptr);
  SetWindowExtEx(context, picture.right - picture.left, picture.bottom - picture.top, nullptr);
  SetViewportOrgEx(context, 0, 0, nullptr);
  SetViewportExtEx(context, static_cast<int>(size.width), static_cast<int>(size.height), nullptr);
  SetStretchBltMode(context, HALFTONE);
  SetBrushOrgEx(context, 0, 0, nullptr);
}

}  // namespace

BitmapPtr RenderMetafile(Bytes& file, PictureSize size) {
  const MetafilePtr metafile = Load(file);
  if (metafile == nullptr) return nullptr;
  const RECT picture = PictureRectangle(file, metafile.get(), size);
  const Canvas canvas(size);
  if (!canvas.IsReady()) return nullptr;
  MapPicture(canvas.Context(), picture, size);
  if (!PlayMetaFile(canvas.Context(), metafile.get())) return nullptr;
  return canvas.Pixels();
}
