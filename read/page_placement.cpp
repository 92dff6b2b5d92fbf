#include "read/page_placement.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "header/header_scan.h"
#include "header/page_geometry.h"
#include "read/eps_input.h"
#include "support/errors.h"

namespace meps {

namespace {

// Only this much of the page text before the parameter line is searched for
// the transform, which stands right before the image: it bounds the memory
// and time a page of megabytes of other operators would take.
constexpr uint32_t kMaxPageText = 1 << 20;

// What the header scan takes from the file, and where the page text that
// places the bitmap lies: [pageStart, parameterLine).
struct HeaderText {
  BoundingBox box;
  PrintedSize printed;
  uint32_t pageStart = 0;
  uint32_t parameterLine = 0;
};

ScannedHeader ScanHeader(const EpsInput& input) {
  ScannedHeader header;
  const Status status =
      WithFileErrors([&] { return ScanEpsHeader(RecordOver(input), nullptr, header); });
  if (!status.Succeeded()) {
    throw Failure(WithCode("the header does not read again as the filter read it", status.Code()));
  }
  return header;
}

// The page text runs from "EndPageSetup" on the "@BMP" route, from the
// bounding box line on the "ImageData" route.
HeaderText ReadHeaderText(const EpsInput& input) {
  const ScannedHeader scan = ScanHeader(input);
  const HeaderNumbers& n = scan.numbers;
  HeaderText header;
  header.box = {n.llx, n.lly, n.urx, n.ury};
  header.parameterLine = static_cast<uint32_t>(scan.parameterLine);
  // Read from the parameter line, not derived from the record's resolution:
  // on the "@BMP" route that is rounded, and a size derived from it could
  // fall on the other side of a half point when rounded to points.
  const PrintedInches inches = PrintedInchesOf(n);
  header.printed = {inches.x, inches.y};
  header.pageStart =
      static_cast<uint32_t>(n.route == HeaderRoute::Bmp ? scan.pageSetup : scan.afterBoundingBox);
  return header;
}

// A PostScript number: an integer or a real ("+" allowed, as PostScript
// does); radix numbers are not written before images.
std::optional<double> Number(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (word.empty() || error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

bool IsDelimiter(char c) {
  return IsSpace(c) || std::string_view("()<>[]{}/%").find(c) != std::string_view::npos;
}

// The words of the page text that the interpreter runs as it reads them:
// not those of comments, nor those inside procedure braces, which only
// build procedures.
class TopLevelWords {
 public:
  explicit TopLevelWords(std::string_view text) : m_text(text) {}

  std::optional<std::string_view> Next() {
    while (m_at < m_text.size()) {
      const char c = m_text[m_at];
      if (c == '%') {
        m_at = std::min(m_text.find_first_of("\r\n", m_at), m_text.size());
      } else if (c == '{' || c == '}') {
        // Unbalanced closing braces (a cut-off start) count as none.
        m_depth = c == '{' ? m_depth + 1 : std::max(m_depth, 1) - 1;
        ++m_at;
      } else if (IsDelimiter(c) && c != '/') {
        ++m_at;
      } else {
        const std::size_t start = m_at++;
        while (m_at < m_text.size() && !IsDelimiter(m_text[m_at])) ++m_at;
        if (m_depth == 0) return m_text.substr(start, m_at - start);
      }
    }
    return std::nullopt;
  }

 private:
  std::string_view m_text;
  std::size_t m_at = 0;
  int m_depth = 0;
};

// The last "tx ty translate sx sy scale" of the text with both scales
// other than 0: the unit square the image is drawn into.
std::optional<PageRect> LastTransform(std::string_view text) {
  std::array<std::string_view, 6> last{};  // the latest six words, oldest first
  std::optional<PageRect> found;
  TopLevelWords words(text);
  while (const std::optional<std::string_view> word = words.Next()) {
    std::copy(last.begin() + 1, last.end(), last.begin());
    last.back() = *word;
    if (last[2] != "translate" || last[5] != "scale") continue;
    const std::optional<double> tx = Number(last[0]), ty = Number(last[1]);
    const std::optional<double> sx = Number(last[3]), sy = Number(last[4]);
    if (tx && ty && sx && sy && *sx != 0 && *sy != 0) found = PageRect{*tx, *ty, *sx, *sy};
  }
  return found;
}

std::optional<PageRect> FindTransform(const EpsInput& input, const HeaderText& header) {
  if (header.parameterLine <= header.pageStart) return std::nullopt;
  const uint32_t length = std::min(header.parameterLine - header.pageStart, kMaxPageText);
  return LastTransform(input.ReadAt(header.parameterLine - length, length));
}

bool Usable(double extent) {
  return std::isfinite(extent) && extent != 0;
}

// Millionths of a frame without extent say nothing of the page: they are
// taken as millionths of the picture. A bitmap without extent is taken to
// fill the frame. Either way the pixels stay finite.
void NormaliseAxis(double& frameStart, double& frameExtent, double& bitmapStart,
                   double& bitmapExtent) {
  if (!Usable(frameExtent)) {
    frameStart = bitmapStart = 0;
    frameExtent = bitmapExtent = 1;
  } else if (!Usable(bitmapExtent)) {
    bitmapStart = frameStart;
    bitmapExtent = frameExtent;
  }
}

}  // namespace

namespace {

PrintedInches InchesOf(const PrintedSize& printed) {
  return {printed.inchesX, printed.inchesY};
}

}  // namespace

bool BoxHasMargins(const BoundingBox& box, const PrintedSize& printed) {
  return ::BoxHasMargins(box.llx, box.urx, InchesOf(printed));
}

PageRect FilterFrame(const BoundingBox& box, const PrintedSize& printed) {
  const PathFrame frame = PathFrameOf(box.llx, box.lly, box.urx, box.ury, InchesOf(printed));
  return {static_cast<double>(frame.originX), static_cast<double>(frame.originY),
          static_cast<double>(frame.scaleX), static_cast<double>(frame.scaleY)};
}

PageRect FallbackBitmap(const BoundingBox& box, const PrintedSize& printed) {
  if (!BoxHasMargins(box, printed)) return FilterFrame(box, printed);
  return {box.llx + 1.0, box.lly + 1.0, printed.inchesX * 72.0, printed.inchesY * 72.0};
}

PagePlacement ReadPagePlacement(const EpsInput& input) {
  const HeaderText header = ReadHeaderText(input);
  PagePlacement placement{header.box, header.printed, FilterFrame(header.box, header.printed),
                          FallbackBitmap(header.box, header.printed), BitmapSource::Frame};
  if (const std::optional<PageRect> transform = FindTransform(input, header)) {
    placement.bitmap = *transform;
    placement.source = BitmapSource::Transform;
  } else if (BoxHasMargins(header.box, header.printed)) {
    placement.source = BitmapSource::InsideBox;
  }
  return placement;
}

PixelMapping::PixelMapping(const PageRect& frame, const PageRect& bitmap, int32_t width,
                           int32_t height)
    : m_frame(frame), m_bitmap(bitmap), m_width(width), m_height(height) {
  NormaliseAxis(m_frame.x, m_frame.width, m_bitmap.x, m_bitmap.width);
  NormaliseAxis(m_frame.y, m_frame.height, m_bitmap.y, m_bitmap.height);
}

double PixelMapping::X(int32_t millionths) const {
  const double page = millionths / 1e6 * m_frame.width + m_frame.x;
  return (page - m_bitmap.x) / m_bitmap.width * m_width;
}

// Page y grows upward, pixel rows downward from the bitmap's top edge.
double PixelMapping::Y(int32_t millionths) const {
  const double page = millionths / 1e6 * m_frame.height + m_frame.y;
  return (m_bitmap.y + m_bitmap.height - page) / m_bitmap.height * m_height;
}

}  // namespace meps
