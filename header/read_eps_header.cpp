/*
 * Turns the numbers ScanEpsHeader finds into the record's header fields, a grey palette for 1 and
 * 8 bits per pixel, and the caller's placement for clipping paths. The three entry points all end
 * in ReadHeaderWith and differ in whether a ledger is shared and whether the state outlives the
 * call. The scan runs first, so a failed one leaves placement, image fields and palette as they
 * were.
 */
#include "header/read_eps_header.h"

#include <cmath>
#include <memory>
#include <string_view>
#include <utility>

#include "header/page_geometry.h"
#include "record/record_memory.h"
#include "support/int32_math.h"

namespace {

struct Geometry {
  PrintedInches inches;
  int32_t xResolution = 0;
  int32_t yResolution = 0;
};

// The resolution in double precision from the single-precision inches on
// the "@BMP" route, as files were written.
Geometry ComputeGeometry(const HeaderNumbers& n) {
  Geometry g;
  g.inches = PrintedInchesOf(n);
  if (n.route == HeaderRoute::Bmp) {
    const double pixelsX = static_cast<double>(n.imageWidth) * 1000000.0;
    const double pixelsY = static_cast<double>(n.imageHeight) * 1000000.0;
    // 300 pixels over one inch give 300 * 1000000 / 25.4, rounded to 11811024 pixels per
    // kilometre.
    g.xResolution = RoundHalfAwayFromZero(pixelsX / (static_cast<double>(g.inches.x) * 25.4));
    g.yResolution = RoundHalfAwayFromZero(pixelsY / (static_cast<double>(g.inches.y) * 25.4));
  } else {
    g.xResolution = n.lineResX;
    g.yResolution = n.lineResY;
  }
  return g;
}

void SetPlacement(const HeaderNumbers& n, const Geometry& g, HeaderState& state) {
  const PathFrame frame = PathFrameOf(n.llx, n.lly, n.urx, n.ury, g.inches);
  state.originX = frame.originX;
  state.originY = frame.originY;
  state.scaleX = frame.scaleX;
  state.scaleY = frame.scaleY;
}

std::unique_ptr<uint8_t[]> MakePalette(int32_t bitsPerPixel, uint32_t& size) {
  // Other depths, such as 24 or 32, get no palette: size 0 and a null pointer.
  size = bitsPerPixel == 8 ? 256 : (bitsPerPixel == 1 ? 2 : 0);
  if (size == 0) return nullptr;
  std::unique_ptr<uint8_t[]> palette = NewRecordBytes(size * 3);
  for (uint32_t entry = 0; entry < size; ++entry) {
    // With two entries the greys are 0 and 255; with 256 each grey equals its index.
    const auto grey = static_cast<uint8_t>(size == 2 ? entry * 255 : entry);
    for (uint32_t component = 0; component < 3; ++component) palette[entry * 3 + component] = grey;
  }
  return palette;
}

void FillRecord(FLTCLIPDATA& record, const HeaderNumbers& n, const Geometry& g) {
  // Three channels of 8 bits make 24; the product also decides the palette.
  const int32_t bitsPerPixel = WrappingMul(n.sampleBits, n.channelCount);
  record.width = n.imageWidth;
  record.height = n.imageHeight;
  record.bitsPerPixel = bitsPerPixel;
  record.dataBitsPerPixel = bitsPerPixel;
  record.xResolution = g.xResolution;
  record.yResolution = g.yResolution;
  record.headerField14 = 1;
  record.headerField10 = 1;
  record.headerField38 = 0;
  record.headerField160 = 1;
  // Any palette the record holds is ours (message 6 frees whatever it
  // holds); an import reads the header twice, so release the older one.
  AttachPalette(record, nullptr);
  // Cleared along with the palette, so the record claims no entries while the new one is being
  // built.
  record.paletteSize = 0;
  uint32_t paletteSize = 0;
  std::unique_ptr<uint8_t[]> palette = MakePalette(bitsPerPixel, paletteSize);
  record.paletteSize = paletteSize;
  AttachPalette(record, std::move(palette));
}

int32_t ReadHeaderWith(FLTCLIPDATA& record, HeaderState& state, KeywordLedger* searches) {
  ScannedHeader header;
  const Status status = ScanEpsHeader(record, searches, header);
  // Stored before the status check so that a later failure keeps the flag; an empty optional
  // leaves the caller's value alone.
  if (header.fourPlanes) state.planar = *header.fourPlanes;
  if (!status.Succeeded()) return Report(record, status);
  const HeaderNumbers& numbers = header.numbers;
  const Geometry geometry = ComputeGeometry(numbers);
  SetPlacement(numbers, geometry, state);
  FillRecord(record, numbers, geometry);
  return 1;
}

}  // namespace

int32_t ReadEpsHeader(FLTCLIPDATA& record, HeaderState& state) {
  return ReadHeaderWith(record, state, nullptr);
}

int32_t ReadEpsHeader(FLTCLIPDATA& record, HeaderState& state, KeywordLedger& searches) {
  return ReadHeaderWith(record, state, &searches);
}

int32_t ReadEpsHeader(FLTCLIPDATA& record) {
  // Placement and plane flag are dropped on return.
  HeaderState unused;
  return ReadEpsHeader(record, unused);
}
