#include "header/read_eps_header.h"

#include <cmath>
#include <memory>
#include <string_view>
#include <utility>

#include "record/record_memory.h"
#include "stream/eps_keywords.h"
#include "stream/eps_stream.h"
#include "support/int32_math.h"
#include "support/scan.h"

namespace {

enum class Route { Bmp, ImageData };

struct HeaderNumbers {
  Route route = Route::Bmp;
  int32_t llx = 0, lly = 0, urx = 0, ury = 0;
  int32_t imageWidth = 0, imageHeight = 0;
  int32_t sampleBits = 0, channelCount = 0;
  int32_t printWidth = 0, printHeight = 0;  // "@BMP" route, 1/254000 inch
  int32_t lineResX = 0, lineResY = 0;       // "ImageData" route, pixels per km
};

// The header's fixed sequence of searches. Each step succeeds to go on or
// fails with the code the read ends with.
class HeaderScan {
 public:
  HeaderScan(const FLTCLIPDATA& record, HeaderState& state, KeywordLedger* searches)
      : m_stream(record), m_state(state) {
    m_stream.UseLedger(searches);
  }

  Status Run(HeaderNumbers& numbers) {
    if (const Status status = CheckCreator(m_stream); !status.Succeeded()) return status;
    if (const Status status = ReadBoundingBox(numbers); !status.Succeeded()) return status;
    // Only an "EndPageSetup" after the bounding box line chooses the "@BMP"
    // route; from then on the other route is never tried.
    if (!m_stream.FindKeyword(kEndPageSetup)) return ReadImageDataLine(numbers);
    numbers.route = Route::Bmp;
    if (const Status status = PassRaxLines(); !status.Succeeded()) return status;
    if (const Status status = FindBmpKeyword(); !status.Succeeded()) return status;
    return ReadBmpLine(numbers);
  }

 private:
  // A keyword missing fails the read with the stream at the PostScript
  // start, where the next search of the file begins.
  Status MissingKeyword() {
    m_stream.RewindToPostScript();
    return errorUnsupported;
  }

  bool ReadLine() { return m_stream.ReadLine(m_line); }
  std::string_view Line() const { return std::string_view(m_line.data()); }

  Status ReadBoundingBox(HeaderNumbers& numbers) {
    m_stream.RewindToPostScript();
    if (!m_stream.FindKeyword(kBoundingBox)) return MissingKeyword();
    if (!ReadLine()) return errorUnreadable;
    // A box without its four numbers describes nothing to work with.
    const int32_t count = ScanText(Line(), "%*s %d %d %d %d",
                                   {&numbers.llx, &numbers.lly, &numbers.urx, &numbers.ury});
    return SucceedsIf(count == 4, errorUnsupported);
  }

  // The "@rax" line, and the note block that a "%Note:" word opens.
  Status PassRaxLines() {
    if (!m_stream.FindKeyword(kRax)) return MissingKeyword();
    if (!ReadLine()) return errorIncomplete;
    std::string_view word;
    if (ScanText(Line(), "%*s %s", {&word}) != 1 || word != kNote) return Status::Success();
    if (!m_stream.FindKeyword(kRax)) return MissingKeyword();
    for (int line = 0; line < 3; ++line) {
      if (!ReadLine()) return errorIncomplete;
    }
    return Status::Success();
  }

  // "@BMP" after "msimage", which marks the four-plane layout, or else after
  // the first "EndPageSetup" of the whole text.
  Status FindBmpKeyword() {
    if (m_stream.FindKeyword(kPlanar)) {
      m_state.planar = true;
    } else {
      m_stream.RewindToPostScript();
      m_state.planar = false;
      if (!m_stream.FindKeyword(kEndPageSetup)) return MissingKeyword();
    }
    if (!m_stream.FindKeyword(kBmp)) return MissingKeyword();
    return Status::Success();
  }

  // The numbers precede "@BMP" on its line: back to the line feed before it,
  // searching down to the file's first byte, or else the PostScript start.
  Status ReadBmpLine(HeaderNumbers& numbers) {
    MoveToLineStartBefore(m_stream.Cursor());
    if (!ReadLine()) return errorIncomplete;
    const int32_t count =
        ScanText(Line(), "%d %d %d %d %*d %*d %d %d",
                 {&numbers.imageWidth, &numbers.imageHeight, &numbers.sampleBits,
                  &numbers.channelCount, &numbers.printWidth, &numbers.printHeight});
    return SucceedsIf(count == 6, errorUnsupported);
  }

  void MoveToLineStartBefore(int32_t position) {
    for (; position >= 0; --position) {
      m_stream.SetCursor(position);
      m_stream.LoadWindow();
      if (m_stream.WindowByte() == '\n') {
        m_stream.SetCursor(position + 1);
        return;
      }
    }
    m_stream.RewindToPostScript();
  }

  Status ReadImageDataLine(HeaderNumbers& numbers) {
    numbers.route = Route::ImageData;
    m_stream.RewindToPostScript();
    if (!m_stream.FindKeyword(kImageData)) return MissingKeyword();
    if (!ReadLine()) return errorIncomplete;
    const int32_t count = ScanText(Line(), "%*s %d %d %d %d %d %d",
                                   {&numbers.imageWidth, &numbers.imageHeight, &numbers.sampleBits,
                                    &numbers.channelCount, &numbers.lineResX, &numbers.lineResY});
    return SucceedsIf(count == 6, errorUnsupported);
  }

  CMEPSStream m_stream;
  HeaderState& m_state;
  LineBuffer m_line{};
};

struct Geometry {
  float inchesX = 0.0f;
  float inchesY = 0.0f;
  int32_t xResolution = 0;
  int32_t yResolution = 0;
};

// Printed size and resolution, in the precisions files were written with:
// inches in single precision, quotients in double.
Geometry ComputeGeometry(const HeaderNumbers& n) {
  Geometry g;
  const double pixelsX = static_cast<double>(n.imageWidth) * 1000000.0;
  const double pixelsY = static_cast<double>(n.imageHeight) * 1000000.0;
  if (n.route == Route::Bmp) {
    g.inchesX = static_cast<float>(n.printWidth) / 254000.0f;
    g.inchesY = std::fabs(static_cast<float>(n.printHeight)) / 254000.0f;
    g.xResolution = RoundHalfAwayFromZero(pixelsX / (static_cast<double>(g.inchesX) * 25.4));
    g.yResolution = RoundHalfAwayFromZero(pixelsY / (static_cast<double>(g.inchesY) * 25.4));
  } else {
    g.inchesX = static_cast<float>(pixelsX / (static_cast<double>(n.lineResX) * 25.4));
    g.inchesY = static_cast<float>(pixelsY / (static_cast<double>(n.lineResY) * 25.4));
    g.xResolution = n.lineResX;
    g.yResolution = n.lineResY;
  }
  return g;
}

int32_t PointsOf(float inches) {
  return RoundHalfAwayFromZero(static_cast<double>(inches * 72.0f));
}

// Where the bitmap lies on the page. When its width in points is within one
// point of the bounding box's width less 2, the box (with its one-point
// margin) gives the origin and both extents.
void SetPlacement(const HeaderNumbers& n, const Geometry& g, HeaderState& state) {
  const int32_t scaleX = PointsOf(g.inchesX);
  const int32_t scaleY = PointsOf(g.inchesY);
  const int32_t d = WrappingAdd(WrappingAdd(WrappingSub(scaleX, n.urx), n.llx), 2);
  if (d > -2 && d < 2) {
    state.originX = WrappingSub(n.llx, 1);
    state.originY = WrappingAdd(n.lly, 1);
    state.scaleX = WrappingSub(n.urx, n.llx);
    state.scaleY = WrappingSub(n.ury, n.lly);
  } else {
    state.originX = 0;
    state.originY = 0;
    state.scaleX = scaleX;
    state.scaleY = scaleY;
  }
}

std::unique_ptr<uint8_t[]> MakePalette(int32_t bitsPerPixel, uint32_t& size) {
  size = bitsPerPixel == 8 ? 256 : (bitsPerPixel == 1 ? 2 : 0);
  if (size == 0) return nullptr;
  std::unique_ptr<uint8_t[]> palette = NewRecordBytes(size * 3);
  for (uint32_t entry = 0; entry < size; ++entry) {
    const auto grey = static_cast<uint8_t>(size == 2 ? entry * 255 : entry);
    for (uint32_t component = 0; component < 3; ++component) palette[entry * 3 + component] = grey;
  }
  return palette;
}

void FillRecord(FLTCLIPDATA& record, const HeaderNumbers& n, const Geometry& g) {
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
  record.paletteSize = 0;
  uint32_t paletteSize = 0;
  std::unique_ptr<uint8_t[]> palette = MakePalette(bitsPerPixel, paletteSize);
  record.paletteSize = paletteSize;
  AttachPalette(record, std::move(palette));
}

}  // namespace

Status CheckCreator(CMEPSStream& stream) {
  constexpr std::string_view kCreator = "Tavro MOSAIC-WERK";
  constexpr int32_t kMinimumVersion = 7;
  stream.RewindToPostScript();
  if (!stream.FindKeyword(kCreator)) {
    stream.RewindToPostScript();
    return errorNotMosaicWerk;
  }
  LineBuffer line;
  if (!stream.ReadLine(line)) return errorUnreadable;
  int32_t version = 0;  // a creator line without a number is version 0
  ScanText(line.data(), "%*s %*s %d", {&version});
  return SucceedsIf(version >= kMinimumVersion, errorUnsupported);
}

namespace {

int32_t ReadHeaderWith(FLTCLIPDATA& record, HeaderState& state, KeywordLedger* searches) {
  HeaderNumbers numbers;
  if (const Status status = HeaderScan(record, state, searches).Run(numbers); !status.Succeeded()) {
    return Report(record, status);
  }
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
  HeaderState unused;
  return ReadEpsHeader(record, unused);
}
