/*
 * Looks for a %%BeginPreview line near the start of the PostScript and turns the hex samples after
 * it into an 8-bit grey picture. ReadInterchangePreview finds the line, ParseHeader checks its
 * four numbers, ReadSamples gathers exactly the bytes they call for, and ToGrey unpacks them. A
 * malformed preview gives nullopt, the same answer as no preview at all.
 */
#include "read/interchange_preview.h"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace meps {

namespace {

constexpr std::string_view kBegin = "%%BeginPreview:";
constexpr std::string_view kEnd = "%%EndPreview";

struct PreviewHeader {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  uint64_t rowBytes = 0;
};

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// Takes the number off the front of text, so the order of calls decides which field is read.
// "76.5" gives 76 and leaves ".5", which the next call refuses; a number beyond int32_t is refused
// too.
std::optional<int32_t> NextNumber(std::string_view& text) {
  text = SkipBlanks(text);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

// "width height depth lines"; the line count is not needed, the rows end
// the data.
std::optional<PreviewHeader> ParseHeader(std::string_view line) {
  const std::optional<int32_t> width = NextNumber(line);
  const std::optional<int32_t> height = NextNumber(line);
  const std::optional<int32_t> depth = NextNumber(line);
  if (!width || !height || !depth || !NextNumber(line)) return std::nullopt;
  if (*width < 1 || *height < 1) return std::nullopt;
  if (*depth != 1 && *depth != 2 && *depth != 4 && *depth != 8) return std::nullopt;
  // Both below 2^31, so the products stay within 64 bits.
  const uint64_t rowBytes = (uint64_t(*width) * uint64_t(*depth) + 7) / 8;
  // This cap also bounds the memory and the read that ReadInterchangePreview bases on these
  // numbers.
  if (rowBytes * uint64_t(*height) > kMaxInterchangeBytes) return std::nullopt;
  return PreviewHeader{*width, *height, *depth, rowBytes};
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Lines of "% " and hex digits after the header line, up to "%%EndPreview"
// or count bytes; false at anything else.
bool ReadSamples(std::string_view text, std::size_t count, std::vector<uint8_t>& samples) {
  // The high digit waiting for its low one, -1 for none. It outlives the line, so a byte may be
  // split across two lines.
  int high = -1;
  while (!text.empty() && samples.size() < count) {
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The text starts at the end of the header line, so the first pass lands here as well.
    if (line.empty()) continue;  // the LF of a CR LF
    if (line.starts_with(kEnd) || line.front() != '%') break;
    for (const char c : line.substr(1)) {
      if (c == ' ' || c == '\t') continue;
      const int value = HexValue(c);
      if (value < 0) return false;
      if (high < 0) {
        high = value;
      } else {
        samples.push_back(static_cast<uint8_t>(high << 4 | value));
        high = -1;
        if (samples.size() == count) break;
      }
    }
  }
  // Data that stops early fails here; a high digit left without its partner was not stored and
  // does not count.
  return samples.size() == count;
}

Picture ToGrey(const PreviewHeader& header, const std::vector<uint8_t>& samples) {
  Picture picture(header.width, header.height, PixelKind::Grey);
  const int32_t depth = header.depth;
  const int32_t largest = (1 << depth) - 1;
  for (int32_t y = 0; y < header.height; ++y) {
    const uint8_t* row = samples.data() + static_cast<std::size_t>(y) * header.rowBytes;
    uint8_t* out = picture.Row(y);
    for (int32_t x = 0; x < header.width; ++x) {
      const int32_t bit = x * depth;
      // Pixels are packed from the high bit down. At depth 2, pixel 1 of byte 6C has bit 2 and
      // shift 4, so ink is 6 & 3 = 2 and the grey below is 255 - 170 = 85.
      const int32_t shift = 8 - depth - bit % 8;
      const int32_t ink = row[bit / 8] >> shift & largest;
      out[x] = static_cast<uint8_t>(255 - ink * 255 / largest);
    }
  }
  return picture;
}

}  // namespace

std::optional<InterchangePreview> ReadInterchangePreview(const EpsInput& input) {
  const uint32_t start = input.PostScriptStart();
  const std::string head = input.ReadAt(start, kInterchangeSearchBytes);
  const std::size_t found = head.find(kBegin);
  if (found == std::string::npos) return std::nullopt;
  // Widened first, so that a start near 2^32 does not wrap.
  const uint64_t at = uint64_t{start} + found + kBegin.size();
  const std::string first = input.ReadAt(at, 256);
  const std::size_t lineEnd = first.find_first_of("\r\n");
  if (lineEnd == std::string::npos) return std::nullopt;
  const std::optional<PreviewHeader> header = ParseHeader(first.substr(0, lineEnd));
  if (!header) return std::nullopt;

  const std::size_t count = header->rowBytes * static_cast<std::size_t>(header->height);
  // Each byte is two digits, and a line adds "%", a blank and its end: a
  // line of one byte, the worst case, takes six bytes of text.
  const std::string text = input.ReadAt(at + lineEnd, 6 * count + 4096);
  std::vector<uint8_t> samples;
  samples.reserve(count);
  if (!ReadSamples(text, count, samples)) return std::nullopt;
  // The depth goes along because the grey picture, 8 bits a pixel throughout, no longer shows it.
  return InterchangePreview{ToGrey(*header, samples), header->depth};
}

}  // namespace meps
