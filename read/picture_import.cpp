/*
 * Turns what the filter delivers into a Picture, refusing rows or results that do not fit the
 * header. For a full import, PictureAssembler takes rows one at a time: RowArrivals checks each
 * and says where it belongs, then RowPlacer converts its bytes to the pixel kind that
 * DeliveredKind chose from depth and palette. Take hands the picture over once, after the last
 * row. A thumbnail comes another way, as a finished bitmap that TakeThumbnail copies and releases.
 */
#include "read/picture_import.h"

#include <algorithm>
#include <memory>
#include <string>

#include "host/vmxflt.h"
#include "import/delivered_crop.h"
#include "kernels/kernels.h"
#include "read/sub_byte_rows.h"
#include "support/errors.h"

namespace meps {

// An empty palette counts as grey, and one or two bytes left over after the last whole entry are
// ignored.
bool IsGreyPalette(const std::vector<uint8_t>& palette) {
  for (std::size_t i = 0; i + 2 < palette.size(); i += 3) {
    if (palette[i] != palette[i + 1] || palette[i] != palette[i + 2]) return false;
  }
  return true;
}

namespace {

int Lightness(const uint8_t* entry) {
  return entry[0] + entry[1] + entry[2];
}

// unique_ptr does not call its deleter for null, so a result of 0 is never released.
struct ReleaseResult {
  void operator()(void* result) const { FMReleaseImportResult(reinterpret_cast<uint64_t>(result)); }
};

// The header is passed through so that the check can run in the initialiser of m_placer, before a
// negative height could become a huge vector size. That relies on the class declaring m_placer
// ahead of m_arrivals and m_picture.
const Header& WithPixels(const Header& header, int32_t width, int32_t height) {
  if (width < 1 || height < 1) {
    throw Failure("the header gives a picture of " + std::to_string(width) + " x " +
                  std::to_string(height) + " pixels");
  }
  return header;
}

// Bilevel 1 is white, and CMYK 0 no ink.
void FillWhite(Picture& picture) {
  std::fill(picture.pixels.begin(), picture.pixels.end(),
            picture.kind == PixelKind::Cmyk ? uint8_t{0} : uint8_t{0xFF});
}

std::string RowName(int32_t index) {
  return "row " + std::to_string(index);
}

}  // namespace

// None means the whole picture. Otherwise the area comes from the edges CropOf worked out, which
// need not be those the caller gave.
std::optional<Area> CropArea(const RECT& crop, int32_t width, int32_t height) {
  const DeliveredCrop delivered = CropOf(crop, width, height);
  if (delivered.kind == DeliveredCrop::Whole) return std::nullopt;
  if (delivered.kind == DeliveredCrop::StandIn) {
    throw UsageError("the crop " + std::to_string(crop.left) + "," + std::to_string(crop.top) +
                     "," + std::to_string(crop.right) + "," + std::to_string(crop.bottom) +
                     " does not cover two columns and two rows of the " + std::to_string(width) +
                     " x " + std::to_string(height) +
                     " picture (the filter would deliver its top-left pixel instead)");
  }
  const RECT& edges = delivered.edges;
  return Area{edges.left, edges.top, edges.right, edges.bottom};
}

// At 8 bits a single coloured palette entry makes the picture Rgb, with three bytes a pixel. At 1
// bit the palette does not change the kind; RowPlacer uses it to settle which bit is white.
PixelKind DeliveredKind(const Header& header) {
  switch (header.bitsPerPixel) {
    case 1:
      return PixelKind::Bilevel;
    case 2:
      return PixelKind::Grey2;
    case 4:
      return PixelKind::Grey4;
    case 8:
      return IsGreyPalette(header.palette) ? PixelKind::Grey : PixelKind::Rgb;
    case 24:
      return PixelKind::Rgb;
    case 32:
      return PixelKind::Cmyk;
    default:
      break;
  }
  throw Failure(UnwrittenDepth(header.bitsPerPixel));
}

RowPlacer::RowPlacer(const Header& header)
    : m_bitsPerPixel(header.bitsPerPixel), m_kind(DeliveredKind(header)) {
  // A grey ramp fills the table first (bytes 765 to 767 get 255), so a pixel beyond a short
  // palette still finds a grey. The header's entries then overwrite the start, and the lines below
  // depend on the finished table.
  for (std::size_t i = 0; i < m_palette.size(); ++i) m_palette[i] = static_cast<uint8_t>(i / 3);
  std::copy_n(header.palette.begin(), std::min(header.palette.size(), m_palette.size()),
              m_palette.begin());
  m_widePalette = Widened(m_palette);
  // Bits are inverted when entry 1 is the darker, so that 1 ends up white. With no palette the
  // ramp gives sums of 3 for entry 1 and 0 for entry 0, and nothing is inverted.
  m_invertBits = Lightness(&m_palette[3]) < Lightness(&m_palette[0]);
  m_identityGrey = true;
  for (std::size_t i = 0; i < 256; ++i) m_identityGrey = m_identityGrey && m_palette[3 * i] == i;
}

void RowPlacer::Place(std::span<const uint8_t> bytes, int32_t width, uint8_t* row) const {
  const auto count = static_cast<std::size_t>(width);
  switch (m_bitsPerPixel) {
    case 1:
      if (m_invertBits) {
        Kernels().invertBytes(bytes.data(), bytes.size(), row);
      } else {
        std::copy(bytes.begin(), bytes.end(), row);
      }
      // Clears the unused low bits of the last byte, which inverting may have set. At a width of
      // 10, two pixels are left over and the mask is 0xC0. It must follow the inversion.
      if (count % 8 != 0) row[bytes.size() - 1] &= static_cast<uint8_t>(0xFF << (8 - count % 8));
      break;
    case 2:
    case 4:
      CopyPackedRow(bytes, width, m_bitsPerPixel, row);
      break;
    case 8:
      if (m_kind == PixelKind::Rgb) {
        Kernels().lookUpTriples(bytes.data(), count, m_widePalette, row);
      } else if (m_identityGrey) {
        std::copy_n(bytes.begin(), count, row);
      } else {
        // Reading the first byte of the entry is enough, since the three are equal in a grey
        // palette.
        for (std::size_t x = 0; x < count; ++x) row[x] = m_palette[3 * std::size_t{bytes[x]}];
      }
      break;
    case 24:
      // The filter swapped them from the file's order; swapped back in place.
      std::copy(bytes.begin(), bytes.end(), row);
      Kernels().swapRedAndBlue(row, static_cast<int32_t>(bytes.size()));
      break;
    default:
      std::copy(bytes.begin(), bytes.end(), row);
  }
}

RowArrivals::RowArrivals(int32_t bitsPerPixel, int32_t width, int32_t height)
    : m_bitsPerPixel(bitsPerPixel),
      m_width(width),
      m_height(height),
      m_placed(static_cast<std::size_t>(height)) {}

// The range test comes first because it guards the subscript. Repeated rows are refused and a row
// is marked only after its size is checked, so m_rows counts different, complete rows and
// RequireAll needs just one comparison.
int32_t RowArrivals::Arrive(int32_t index, std::span<const uint8_t> bytes, int32_t pixels) {
  const std::size_t expected = PackedRowBytes(m_width, m_bitsPerPixel);
  if (index < 0 || index >= m_height || m_placed[static_cast<std::size_t>(index)]) {
    throw Failure("the filter delivered " + RowName(index) + " out of place (" +
                  std::to_string(m_height) + " rows)");
  }
  if (pixels != m_width || bytes.size() != expected) {
    throw Failure("the filter delivered " + RowName(index) + " with " + std::to_string(pixels) +
                  " pixels in " + std::to_string(bytes.size()) + " bytes; expected " +
                  std::to_string(m_width) + " in " + std::to_string(expected));
  }
  m_placed[static_cast<std::size_t>(index)] = true;
  ++m_rows;
  // The filter counts rows from the bottom: of 100 rows, index 0 goes to row 99 and index 99 to
  // row 0.
  return m_height - 1 - index;
}

void RowArrivals::RequireAll() const {
  if (m_rows != m_height) {
    throw Failure("the filter delivered " + std::to_string(m_rows) + " of " +
                  std::to_string(m_height) + " rows");
  }
}

PictureAssembler::PictureAssembler(const Header& header, int32_t width, int32_t height,
                                   bool whiteRows)
    : m_placer(WithPixels(header, width, height)),
      m_arrivals(header.bitsPerPixel, width, height),
      m_picture(width, height, m_placer.Kind()) {
  if (whiteRows) FillWhite(m_picture);
  m_picture.xResolution = header.xResolution;
  m_picture.yResolution = header.yResolution;
}

void PictureAssembler::Row(int32_t index, std::span<const uint8_t> bytes, int32_t pixels) {
  // Arrive must come first: Place does not check the length of the bytes, and y is valid only for
  // an accepted index.
  const int32_t y = m_arrivals.Arrive(index, bytes, pixels);
  m_placer.Place(bytes, m_picture.width, m_picture.Row(y));
}

Picture PictureAssembler::Take() {
  m_arrivals.RequireAll();
  return std::move(m_picture);
}

Picture TakeThumbnail(uint64_t importResult) {
  // Taking ownership before the checks releases the result on each way out, including the throws
  // below.
  const std::unique_ptr<void, ReleaseResult> owner(reinterpret_cast<void*>(importResult));
  const auto* bitmap = reinterpret_cast<const VMXBITMAP*>(importResult);
  if (bitmap == nullptr) throw Failure("the thumbnail import left no picture");
  const int32_t channels = bitmap->channels;
  // Rows may be padded but not short: 100 pixels of 3 channels need at least 300 bytes. The
  // product is taken in 64 bits so that a very large width cannot overflow it.
  if (bitmap->width < 1 || bitmap->height < 1 || bitmap->pixels == nullptr ||
      (channels != 1 && channels != 3 && channels != 4) ||
      bitmap->rowBytes < int64_t{bitmap->width} * channels) {
    throw Failure("the thumbnail import left a picture of " + std::to_string(bitmap->width) +
                  " x " + std::to_string(bitmap->height) + " pixels, " + std::to_string(channels) +
                  " channels, " + std::to_string(bitmap->rowBytes) + " bytes a row");
  }
  Picture picture(bitmap->width, bitmap->height,
                  channels == 1   ? PixelKind::Grey
                  : channels == 3 ? PixelKind::Rgb
                                  : PixelKind::Rgba);
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* source =
        bitmap->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap->rowBytes);
    // Copies the pixels without the row's padding. Unlike the rows of a full import, these keep
    // their order.
    std::copy_n(source, picture.RowBytes(), picture.Row(y));
  }
  return picture;
}

}  // namespace meps
