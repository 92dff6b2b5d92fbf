/*
 * Turns a raster image into EPS text and, on request, wraps that text in a binary EPS container
 * with WMF and TIFF previews; it also generates test patterns. WriteEps validates first, because
 * the later steps index the pixel data unchecked. The PostScript is then gathered in a Text, with
 * the hex data written by one of two routes, in the order the image holds its rows. Both previews
 * are made from one reduced Preview. A duotone block means rows stored top first, and the page
 * transform and the preview must both follow that.
 */
#include "eps_writer/eps_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

namespace epswriter {

namespace {

// The filter looks for its keywords from the start of the PostScript, so the
// prolog holds none of them; it only defines what the page calls. "@BMP"
// with eight numbers keeps the image parameters; with a procedure on top
// (from "@cc load @BMP") it runs it, and the procedure reads the hex that
// follows from currentfile.
constexpr std::string_view kProlog =
    "/@rax {} def\n"
    "/@BMP {\n"
    "  dup type /integertype eq\n"
    "  { pop pop pop pop /@ch exch def /@bits exch def /@h exch def /@w exch def }\n"
    "  { exec } ifelse\n"
    "} bind def\n"
    "/@matrix { @topdown { [@w 0 0 @h neg 0 @h] } { [@w 0 0 @h 0 0] } ifelse } bind def\n"
    "/bmimage {\n"
    "  /@line @w @bits mul @ch mul 7 add 8 idiv string def\n"
    "  @w @h @bits @matrix { currentfile @line readhexstring pop }\n"
    "  @ch 1 eq { image } { false @ch colorimage } ifelse\n"
    "} bind def\n"
    "/msimage {\n"
    "  /@pc @w string def /@pm @w string def /@py @w string def /@pk @w string def\n"
    "  @w @h 8 @matrix\n"
    "  { currentfile @pc readhexstring pop } { currentfile @pm readhexstring pop }\n"
    "  { currentfile @py readhexstring pop } { currentfile @pk readhexstring pop }\n"
    "  true 4 colorimage\n"
    "} bind def\n"
    "/idimage { /@ch exch def /@bits exch def /@h exch def /@w exch def bmimage } bind def\n"
    "/m /moveto load def\n"
    "/l /lineto load def\n"
    "/L /lineto load def\n"
    "/c /curveto load def\n"
    "/C /curveto load def\n"
    "/@c /closepath load def\n";

// Upper limit in pixels for the longer side of a preview.
constexpr int32_t kMaxPreviewSide = 128;

void Require(bool condition, const char* message) {
  if (!condition) throw std::invalid_argument(message);
}

// The cast cuts towards zero, so the half is added away from zero: 2.5 gives 3 and -2.5 gives -3.
// The result must fit 32 bits.
int32_t RoundHalfAway(double value) {
  return static_cast<int32_t>(value > 0 ? value + 0.5 : value - 0.5);
}

// Ten significant digits without trailing zeros, so 10.0 is written as 10 and 0.5 as 0.5.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// A point is 1/72 inch: 300 pixels at 150 dpi are 144 points.
double Points(int32_t pixels, double dpi) {
  return pixels * 72.0 / dpi;
}

// The image stands inset points in from the bounding box's corner. Files
// with a duotone block hold their rows from the top down, which the filter
// answers by reversing the row indices.
std::string DrawingTransform(const Image& image, const Options& options) {
  // The scale makes the image fill the unit square that the prolog's @matrix maps it to. The gsave
  // opened here is closed by the grestore in PostScript, and @topdown has to be defined before the
  // image procedure evaluates @matrix.
  return "gsave " + std::to_string(options.boxLeft + options.inset) + " " +
         std::to_string(options.boxBottom + options.inset) + " translate " +
         Number(Points(image.width, options.dpi)) + " " +
         Number(Points(image.height, options.dpi)) + " scale /@topdown " +
         (options.duotone ? "true" : "false") + " def";
}

int32_t BoxSide(int32_t pixels, const Options& options) {
  // The small subtraction keeps rounding noise from lifting a whole number to the next point. 100
  // pixels at 300 dpi are 24 points, and with an inset of 2 on both sides the box is 28 wide.
  return static_cast<int32_t>(std::ceil(Points(pixels, options.dpi) - 1e-9)) + 2 * options.inset;
}

void AppendHexByte(std::string& out, uint8_t byte, bool lowerCase) {
  const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

// Low byte first whatever the host's byte order. Bits above the sixteenth are dropped, so callers
// must pass values that fit.
void Put16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

uint32_t Size32(const std::string& bytes) {
  return static_cast<uint32_t>(bytes.size());
}

std::string_view LineEndText(LineEnd lineEnd) {
  switch (lineEnd) {
    case LineEnd::Cr:
      return "\r";
    case LineEnd::Lf:
      return "\n";
    case LineEnd::CrLf:
      break;
  }
  return "\r\n";
}

// Text written line by line with the file's one line end.
struct Text {
  std::string bytes;
  // A view without ownership; LineEndText fills it from string literals, which outlive the Text.
  std::string_view lineEnd;

  void Line(std::string_view line) {
    bytes += line;
    bytes += lineEnd;
  }
  // A block written with '\n' between its lines.
  void Lines(std::string_view block) {
    // A final '\n' leaves an empty rest and so adds no blank line: "a\nb\n" gives two lines. A
    // last line without '\n' is written too, since substr accepts npos as its length.
    while (!block.empty()) {
      const size_t end = block.find('\n');
      Line(block.substr(0, end));
      block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    }
  }
};

// Index of a byte in image.data. Interleaved, 10 pixels wide with 3 channels: x 2, row 1, channel
// 1 is 30 + 6 + 1 = 37. In four planes of the same width, x 3, row 1, channel 2 is 40 + 20 + 3 =
// 63. For packed pixels the callers pass the byte's column as x, with channel 0.
size_t SampleIndex(const Image& image, int32_t x, int32_t row, int32_t channel) {
  const size_t rowStart = static_cast<size_t>(row) * static_cast<size_t>(image.RowBytes());
  if (image.fourPlane) {
    return rowStart + static_cast<size_t>(channel) * static_cast<size_t>(image.width) +
           static_cast<size_t>(x);
  }
  return rowStart + static_cast<size_t>(x) * static_cast<size_t>(image.channels) +
         static_cast<size_t>(channel);
}

// A grey pixel of fewer than 8 bits: 0 to 2^sampleBits - 1.
uint8_t PackedLevel(const Image& image, int32_t x, int32_t row) {
  const int32_t perByte = 8 / image.sampleBits;
  const uint8_t byte = image.data[SampleIndex(image, x / perByte, row, 0)];
  // The leftmost pixel sits in the highest bits. With 2 bits and x = 5, the pixel is the second of
  // byte 1, so the shift is 8 - 2 * 2 = 4.
  const int32_t shift = 8 - image.sampleBits * (x % perByte + 1);
  return static_cast<uint8_t>((byte >> shift) & ((1 << image.sampleBits) - 1));
}

// One channel value, 0 to 255, as PostScript scales a level of fewer bits
// (a 1-bit pixel is black or white).
uint8_t Sample(const Image& image, int32_t x, int32_t row, int32_t channel) {
  if (image.sampleBits == 1) {
    const uint8_t byte = image.data[SampleIndex(image, x / 8, row, 0)];
    return (byte >> (7 - x % 8)) & 1 ? 255 : 0;
  }
  if (image.sampleBits < 8) {
    // Scales the top level to 255: 2-bit levels become 0, 85, 170 and 255, and a 4-bit level is
    // multiplied by 17.
    return static_cast<uint8_t>(PackedLevel(image, x, row) * 255 / ((1 << image.sampleBits) - 1));
  }
  return image.data[SampleIndex(image, x, row, channel)];
}

// Throws std::invalid_argument at the first rule broken. Path operators are not looked at here;
// PointRecords checks them while the text is being written.
void Validate(const Image& image, const Options& options) {
  Require(image.width > 0 && image.height > 0, "the image needs pixels");
  const bool greyBits = image.sampleBits == 1 || image.sampleBits == 2 || image.sampleBits == 4;
  Require(image.sampleBits == 8 ? image.channels == 1 || image.channels == 3 || image.channels == 4
                                : greyBits && image.channels == 1,
          "depth must be 1, 2, 4 or 8 x 1, 8 x 3 or 8 x 4 bits");
  // msimage, which reads four separate planes, is selected in AppendBmpPage alone; the other
  // route's idimage ends in bmimage, which reads interleaved samples.
  Require(!image.fourPlane || (image.channels == 4 && options.route == Route::Bmp),
          "four planes need 8 x 4 bits on the Bmp route");
  // SampleIndex and the preview code rely on this exact size, as they make no bounds checks of
  // their own.
  Require(image.data.size() ==
              static_cast<size_t>(image.RowBytes()) * static_cast<size_t>(image.height),
          "data size does not match the image");
  Require(options.dpi > 0, "dpi must be positive");
  Require(options.hexDigitsPerLine >= 0, "hexDigitsPerLine must not be negative");
  Require(!options.noteBlock || options.route == Route::Bmp, "a note block needs the Bmp route");
  Require(options.inset >= 0, "inset must not be negative");
  Require(!options.clipImage || options.clippingPath, "clipImage needs a clipping path");
}

void AppendImageHex(Text& text, const Image& image, const Options& options) {
  // Zero digits per line means one line per image row, at two digits a byte.
  const size_t perLine = options.hexDigitsPerLine > 0
                             ? static_cast<size_t>(options.hexDigitsPerLine)
                             : 2 * static_cast<size_t>(image.RowBytes());
  size_t onLine = 0;
  std::string pair;
  for (const uint8_t byte : image.data) {
    pair.clear();
    AppendHexByte(pair, byte, options.lowerCaseHex);
    // Digits are counted singly, so an odd line length may split a byte: at 3 digits a line, 5A 3C
    // becomes "5A3" and "C". PostScript's readhexstring skips characters that are not hex digits,
    // so neither line ends nor blanks disturb it. Blanks do not count towards the length.
    for (size_t i = 0; i < 2; ++i) {
      text.bytes += pair[i];
      if (i == 1 && options.blanksBetweenDigits) text.bytes += ' ';
      if (++onLine == perLine) {
        text.bytes += text.lineEnd;
        onLine = 0;
      }
    }
  }
  // Ends a partly filled line, so that what follows starts on a line of its own.
  if (onLine != 0) text.bytes += text.lineEnd;
}

// Comment lines, so that PostScript passes over them; the filter skips the
// '%' as a non-digit.
void AppendDuotone(Text& text, const std::vector<uint8_t>& bytes) {
  constexpr size_t kBytesPerLine = 32;
  // The number counts bytes, not hex digits: 1024 bytes are announced as 1024 and fill 32 lines of
  // 64 digits after the '%'.
  text.Line("%MosaicWerkBegin " + std::to_string(bytes.size()));
  for (size_t start = 0; start < bytes.size(); start += kBytesPerLine) {
    std::string line = "%";
    // The limit shortens the last line: 40 bytes make one line of 32 and one of 8.
    for (size_t i = start; i < std::min(bytes.size(), start + kBytesPerLine); ++i) {
      AppendHexByte(line, bytes[i], false);
    }
    text.Line(line);
  }
}

// Points an operator adds to the declared count: a curve has two control points and an end point,
// the others one point. An unknown operator or a wrong number of coordinates throws.
int32_t PointRecords(const PathOperator& op) {
  const bool curve = op.op == 'c' || op.op == 'C';
  Require(curve || op.op == 'm' || op.op == 'l' || op.op == 'L', "unknown path operator");
  Require(op.coords.size() == (curve ? 6u : 2u), "wrong number of path coordinates");
  return curve ? 3 : 1;
}

void AppendPathLines(Text& text, const ClippingPath& path) {
  text.Line("newpath");
  for (const PathOperator& op : path.operators) {
    std::string line;
    // PostScript takes operands before the operator, as in "10 10 m"; the prolog defines these
    // short names.
    for (const double coord : op.coords) line += Number(coord) + " ";
    text.Line(line + op.op);
    if (op.close) text.Line("@c");
  }
}

// The path is built and thrown away again, so that it clips nothing.
void AppendClippingPath(Text& text, const ClippingPath& path) {
  // A move, a line and a curve count 1 + 1 + 3 = 5 points; closing adds none. The sum is made even
  // when declaredCount replaces it in the text, so the operators are checked in either case.
  int32_t records = 0;
  for (const PathOperator& op : path.operators) records += PointRecords(op);
  text.Line("%SetClippingRegion " + std::to_string(path.declaredCount.value_or(records)) +
            " points");
  text.Line("gsave");
  AppendPathLines(text, path);
  text.Line("newpath grestore");
}

// The same path as the clip of everything drawn after it, in page
// coordinates, so it stands before the image's transform. Its lines hold
// no keyword of the filter's.
void AppendImageClip(Text& text, const Options& options) {
  if (!options.clipImage) return;
  // Validate has made sure that a path is present when clipImage is set.
  AppendPathLines(text, *options.clippingPath);
  text.Line("clip newpath");
}

void AppendExtras(Text& text, const Options& options) {
  if (options.duotone) AppendDuotone(text, *options.duotone);
  if (options.clippingPath) AppendClippingPath(text, *options.clippingPath);
}

std::string Join(std::initializer_list<int32_t> numbers) {
  std::string line;
  for (const int32_t number : numbers) {
    if (!line.empty()) line += ' ';
    line += std::to_string(number);
  }
  return line;
}

void AppendBmpPage(Text& text, const Image& image, const Options& options) {
  text.Line("%%BeginPageSetup");
  text.Line("%%EndPageSetup");
  if (options.noteBlock) {
    text.Line("@rax %Note: 1 line");
    text.Line("%Test picture");
  }
  text.Line("@rax %Frame");
  if (options.noteBlock) {
    text.Line("%Layer: 1");
    text.Line("%Opacity: 100");
  }
  AppendImageClip(text, options);
  text.Line(DrawingTransform(image, options));
  // Stores the procedure's name, not its body; "@cc load" below fetches the body without running
  // it.
  text.Line(image.fourPlane ? "/@cc /msimage def" : "/@cc /bmimage def");
  // @BMP tests the type of the topmost number, so the last value has to be an integer, which
  // PrintedSize returns; a real number would be sent to exec. The upper four values are then
  // popped, leaving width, height, bits and channels to be stored.
  text.Line(Join({image.width, image.height, image.sampleBits, image.channels, 0, 0,
                  PrintedSize(image.width, options.dpi), -PrintedSize(image.height, options.dpi)}) +
            " @BMP");
  // With a procedure on top, @BMP runs it, and it reads from currentfile straight after this line.
  // Nothing may be written between this line and the hex digits.
  text.Line("@cc load @BMP");
  AppendImageHex(text, image, options);
}

// The byte count of %%BeginBinary covers everything up to %%EndBinary: the
// line that starts the drawing and the hex rows.
void AppendImageDataPage(Text& text, const Image& image, const Options& options) {
  const int32_t resolution = PixelsPerKilometre(options.dpi);
  AppendImageClip(text, options);
  text.Line(DrawingTransform(image, options));
  text.Line("%ImageData: " + Join({image.width, image.height, image.sampleBits, image.channels,
                                   resolution, resolution}));
  // Collected apart because its length has to be written before it. It takes the same line end,
  // whose bytes are part of the count.
  Text binary{{}, text.lineEnd};
  binary.Line(Join({image.width, image.height, image.sampleBits, image.channels}) + " idimage");
  AppendImageHex(binary, image, options);
  text.Line("%%BeginBinary: " + std::to_string(binary.bytes.size()));
  text.bytes += binary.bytes;
  text.Line("%%EndBinary");
}

// Assembles the whole document in file order. Both page routines leave one gsave open through
// DrawingTransform, which the grestore after them closes. The extras go either into the setup
// section or after that grestore, so they are outside the image's transform.
std::string PostScript(const Image& image, const Options& options) {
  Text text{{}, LineEndText(options.lineEnd)};
  text.Line("%!PS-Adobe-3.0 EPSF-3.0");
  text.Line("%%Creator: Tavro MOSAIC-WERK " + options.version);
  text.Line("%%BoundingBox: " + Join({options.boxLeft, options.boxBottom,
                                      options.boxLeft + BoxSide(image.width, options),
                                      options.boxBottom + BoxSide(image.height, options)}));
  text.Line("%%LanguageLevel: 2");
  text.Line("%%Pages: 1");
  text.Line("%%EndComments");
  text.Line("%%BeginProlog");
  text.Lines(kProlog);
  text.Line("%%EndProlog");
  text.Line("%%BeginSetup");
  if (options.extrasPlace == ExtrasPlace::BeforeImage) AppendExtras(text, options);
  text.Line("%%EndSetup");
  text.Line("%%Page: 1 1");
  if (options.route == Route::Bmp) {
    AppendBmpPage(text, image, options);
  } else {
    AppendImageDataPage(text, image, options);
  }
  text.Line("grestore");
  if (options.extrasPlace == ExtrasPlace::AfterImage) AppendExtras(text, options);
  text.Line("showpage");
  text.Line("%%Trailer");
  text.Line("%%EOF");
  // A member of a local is not moved implicitly on return; without std::move the whole text would
  // be copied.
  return std::move(text.bytes);
}

// A small grey or RGB rendition of the image, top row first.
struct Preview {
  int32_t width;
  int32_t height;
  int32_t channels;
  // Resolution of the reduced picture, lowered with its size so that the printed size stays about
  // the same.
  double dpi;
  std::vector<uint8_t> pixels;
};

Preview MakePreview(const Image& image, double dpi, bool topDown) {
  // Rounded up, so the longer side stays within the limit: 5120 x 2880 gives step 40 and a preview
  // of 128 x 72. Images of up to 128 pixels a side keep step 1. One pixel in each step is taken,
  // without averaging.
  const int32_t step =
      (std::max(image.width, image.height) + kMaxPreviewSide - 1) / kMaxPreviewSide;
  // Rounding up still keeps the last sample inside the image: 10 pixels at step 4 give 3 columns,
  // read at 0, 4 and 8.
  Preview preview{(image.width + step - 1) / step,
                  (image.height + step - 1) / step,
                  image.channels == 1 ? 1 : 3,
                  dpi / step,
                  {}};
  for (int32_t y = 0; y < preview.height; ++y) {
    // The preview runs top first, so image rows stored bottom first are read from the end
    // backwards.
    const int32_t row = topDown ? y * step : image.height - 1 - y * step;
    for (int32_t x = 0; x < preview.width; ++x) {
      const int32_t column = x * step;
      if (image.channels == 4) {
        const int32_t black = Sample(image, column, row, 3);
        for (int32_t c = 0; c < 3; ++c) {
          // Ink and black are added and capped before the inversion: 40 with black 20 gives 195,
          // while 100 with black 200 is capped at 255 and gives 0.
          preview.pixels.push_back(
              static_cast<uint8_t>(255 - std::min(255, Sample(image, column, row, c) + black)));
        }
      } else {
        for (int32_t c = 0; c < image.channels; ++c) {
          preview.pixels.push_back(Sample(image, column, row, c));
        }
      }
    }
  }
  return preview;
}

// Baseline TIFF, little-endian, one uncompressed strip.
std::string TiffPreview(const Preview& preview) {
  constexpr uint32_t kShort = 3, kLong = 4, kRational = 5;
  constexpr uint32_t kEntries = 12;
  // Header, entry count, entries and the next-directory field take 8 + 2 + 144 + 4 = 158 bytes.
  // The blocks after it start at 158, 166 and 174 and the pixels at 182, so the writes below must
  // keep this order and these sizes.
  constexpr uint32_t kBitsOffset = 8 + 2 + 12 * kEntries + 4;
  constexpr uint32_t kXResOffset = kBitsOffset + 8;
  constexpr uint32_t kYResOffset = kXResOffset + 8;
  constexpr uint32_t kPixelOffset = kYResOffset + 8;
  const bool rgb = preview.channels == 3;
  const auto width = static_cast<uint32_t>(preview.width);
  const auto height = static_cast<uint32_t>(preview.height);

  std::string out = "II";
  Put16(out, 42);
  Put32(out, 8);
  Put16(out, kEntries);
  // A directory entry is 12 bytes. Writing a short value as 32 bits works because the low half
  // comes first in little-endian order. TIFF wants the entries in ascending tag order.
  const auto entry = [&out](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
    Put16(out, tag);
    Put16(out, type);
    Put32(out, count);
    Put32(out, value);
  };
  entry(256, kLong, 1, width);
  entry(257, kLong, 1, height);
  // Three 16-bit depths do not fit the four-byte value field, so RGB gives their offset, while
  // grey holds its single 8 in place.
  entry(258, kShort, rgb ? 3 : 1, rgb ? kBitsOffset : 8);
  entry(259, kShort, 1, 1);            // no compression
  entry(262, kShort, 1, rgb ? 2 : 1);  // RGB or black is zero
  entry(273, kLong, 1, kPixelOffset);
  entry(277, kShort, 1, static_cast<uint32_t>(preview.channels));
  entry(278, kLong, 1, height);
  entry(279, kLong, 1, static_cast<uint32_t>(preview.pixels.size()));
  entry(282, kRational, 1, kXResOffset);
  entry(283, kRational, 1, kYResOffset);
  entry(296, kShort, 1, 2);  // inches
  Put32(out, 0);             // no further IFD
  // Three depths and two bytes of padding, written for grey as well so that the fixed offsets
  // hold.
  for (int i = 0; i < 4; ++i) Put16(out, i < 3 ? 8 : 0);
  // The fraction keeps two decimals: 7.5 dpi is stored as 750 / 100, once for each axis.
  const auto resolution = static_cast<uint32_t>(std::lround(preview.dpi * 100));
  for (int i = 0; i < 2; ++i) {
    Put32(out, resolution);
    Put32(out, 100);
  }
  out.append(preview.pixels.begin(), preview.pixels.end());
  return out;
}

// Placeable WMF whose one drawing record stretches a DIB over the picture.
std::string WmfPreview(const Preview& preview, double widthPt, double heightPt) {
  // Twips where the extent fits 16 bits, points otherwise.
  const uint32_t unitsPerInch = std::max(widthPt, heightPt) * 20 <= 32767 ? 1440 : 72;
  const auto right = static_cast<uint32_t>(RoundHalfAway(widthPt * unitsPerInch / 72));
  const auto bottom = static_cast<uint32_t>(RoundHalfAway(heightPt * unitsPerInch / 72));
  const auto width = static_cast<uint32_t>(preview.width);
  const auto height = static_cast<uint32_t>(preview.height);
  const size_t rowBytes = static_cast<size_t>(preview.width * preview.channels);
  // DIB rows are padded to a multiple of four bytes: 10 become 12.
  const size_t stride = (rowBytes + 3) & ~size_t{3};
  const bool grey = preview.channels == 1;

  std::string dib;
  Put32(dib, 40);
  Put32(dib, width);
  Put32(dib, height);  // positive: bottom row first
  Put16(dib, 1);
  Put16(dib, grey ? 8 : 24);
  Put32(dib, 0);  // BI_RGB
  Put32(dib, static_cast<uint32_t>(stride) * height);
  const auto perMetre = static_cast<uint32_t>(std::lround(preview.dpi / 0.0254));
  Put32(dib, perMetre);
  Put32(dib, perMetre);
  Put32(dib, grey ? 256 : 0);
  Put32(dib, 0);
  if (grey) {
    // The grey palette repeats the level in blue, green and red and leaves the fourth byte zero.
    for (uint32_t i = 0; i < 256; ++i) Put32(dib, i * 0x010101);
  }
  for (size_t y = preview.pixels.size() / rowBytes; y-- > 0;) {
    const uint8_t* row = preview.pixels.data() + y * rowBytes;
    for (size_t i = 0; i < rowBytes; i += static_cast<size_t>(preview.channels)) {
      for (size_t c = static_cast<size_t>(preview.channels); c-- > 0;) {
        dib += static_cast<char>(row[i + c]);  // BGR
      }
    }
    dib.append(stride - rowBytes, '\0');
  }

  std::string records;
  // WMF record sizes count 16-bit words and include the size field itself: two words of size, one
  // of function and two of parameters make 5.
  Put32(records, 5);
  Put16(records, 0x020B);  // META_SETWINDOWORG: y, x
  Put32(records, 0);
  Put32(records, 5);
  Put16(records, 0x020C);  // META_SETWINDOWEXT: y, x
  Put16(records, bottom);
  Put16(records, right);
  // The 28 bytes are size 4, function 2, raster operation 4, colour use 2 and eight coordinates of
  // 2. The DIB's length is a multiple of four, so halving loses nothing. The file header repeats
  // this number as its largest record.
  const uint32_t stretchWords = (28 + Size32(dib)) / 2;
  Put32(records, stretchWords);
  Put16(records, 0x0F43);      // META_STRETCHDIB
  Put32(records, 0x00CC0020);  // SRCCOPY
  Put16(records, 0);           // DIB_RGB_COLORS
  for (const uint32_t value : {height, width, 0u, 0u, bottom, right, 0u, 0u}) {
    Put16(records, value);  // source height, width, y, x; destination height, width, y, x
  }
  records += dib;
  Put32(records, 3);
  Put16(records, 0);  // META_EOF

  std::string out;
  Put32(out, 0x9AC6CDD7);
  Put16(out, 0);
  for (const uint32_t value : {0u, 0u, right, bottom, unitsPerInch, 0u, 0u}) Put16(out, value);
  uint32_t checksum = 0;  // XOR of the words before it
  // Covers the ten words written so far. The casts to uint8_t are needed because a signed char
  // above 0x7F would be sign-extended and spoil the upper byte.
  for (size_t i = 0; i < out.size(); i += 2) {
    checksum ^=
        static_cast<uint32_t>(static_cast<uint8_t>(out[i]) | static_cast<uint8_t>(out[i + 1]) << 8);
  }
  Put16(out, checksum);
  Put16(out, 1);  // in memory
  Put16(out, 9);  // header words
  Put16(out, 0x0300);
  // In words: the 9 of this header and the records. The 22-byte placeable header in front is not
  // counted.
  Put32(out, 9 + Size32(records) / 2);
  Put16(out, 0);  // objects
  Put32(out, stretchWords);
  Put16(out, 0);
  return out + records;
}

}  // namespace

int32_t Image::RowBytes() const {
  if (fourPlane) return 4 * width;
  // Rounds up to whole bytes, so 10 pixels of 1 bit take 2. The product is formed in 64 bits
  // because width times bits could exceed 32 before the division.
  return static_cast<int32_t>((int64_t{width} * sampleBits * channels + 7) / 8);
}

// In tenths of a micrometre, 254000 to the inch: 150 pixels at 300 dpi give 127000.
int32_t PrintedSize(int32_t pixels, double dpi) {
  return RoundHalfAway(pixels * 254000.0 / dpi);
}

// An inch is 25.4 mm and a kilometre 1e6 mm: 300 dpi gives 11811024 after rounding.
int32_t PixelsPerKilometre(double dpi) {
  return RoundHalfAway(dpi * 1e6 / 25.4);
}

// Returns plain PostScript unless a preview is asked for; otherwise the container's header comes
// first, then PostScript, WMF and TIFF. Throws std::invalid_argument for input that breaks the
// rules.
std::string WriteEps(const Image& image, const Options& options) {
  Validate(image, options);
  std::string postScript = PostScript(image, options);
  if (!options.tiffPreview && !options.wmfPreview) return postScript;

  const Preview preview = MakePreview(image, options.dpi, options.duotone.has_value());
  const std::string wmf = options.wmfPreview ? WmfPreview(preview, Points(image.width, options.dpi),
                                                          Points(image.height, options.dpi))
                                             : std::string();
  const std::string tiff = options.tiffPreview ? TiffPreview(preview) : std::string();
  constexpr uint32_t kPostScriptStart = 30;
  // The header is seven 32-bit fields and one 16-bit field, 30 bytes. With 1000 bytes of
  // PostScript and 500 of WMF, the WMF starts at 1030 and the TIFF at 1530; the final
  // concatenation has to keep that order.
  const uint32_t wmfStart = kPostScriptStart + Size32(postScript);
  const uint32_t tiffStart = wmfStart + Size32(wmf);
  std::string out;
  Put32(out, 0xC6D3D0C5);
  Put32(out, kPostScriptStart);
  Put32(out, Size32(postScript));
  // A preview left out has both offset and length zero.
  Put32(out, wmf.empty() ? 0 : wmfStart);
  Put32(out, Size32(wmf));
  Put32(out, tiff.empty() ? 0 : tiffStart);
  Put32(out, Size32(tiff));
  Put16(out, 0xFFFF);  // no checksum
  return out + postScript + wmf + tiff;
}

Image Gradient(int32_t width, int32_t height, int32_t sampleBits, int32_t channels,
               bool fourPlane) {
  Image image{width, height, sampleBits, channels, fourPlane, {}};
  // Must start from zero, since pixels of fewer than 8 bits are merged in with OR.
  image.data.assign(static_cast<size_t>(image.RowBytes()) * static_cast<size_t>(height), 0);
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t x = 0; x < width; ++x) {
      if (sampleBits == 1) {
        // Period 7 along both axes; the residues 0, 1 and 3 have no mirror
        // image among themselves, so the pattern has no mirror symmetry.
        if ((0b1011 >> ((x * 3 + row * 5) % 7)) & 1) {
          image.data[SampleIndex(image, x / 8, row, 0)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        continue;
      }
      if (sampleBits < 8) {
        // 5 is odd, so a row moved by fewer pixels than it has levels
        // differs from itself at every pixel.
        const int32_t levels = 1 << sampleBits;
        const int32_t perByte = 8 / sampleBits;
        const int32_t level = (x * 5 + row * 3) % levels;
        // Inverse of the shift in PackedLevel: with 4 bits, x = 1 goes to the low half of its
        // byte.
        image.data[SampleIndex(image, x / perByte, row, 0)] |=
            static_cast<uint8_t>(level << (8 - sampleBits * (x % perByte + 1)));
        continue;
      }
      for (int32_t c = 0; c < channels; ++c) {
        // The offset of 50 sets the channels apart, and the mask wraps the ramp: x = 40 in row 0
        // gives 280, stored as 24.
        image.data[SampleIndex(image, x, row, c)] =
            static_cast<uint8_t>((x * 7 + row * 13 + c * 50) & 255);
      }
    }
  }
  return image;
}

// A set bit is white. The predicate sees the column alone, so the rows come out alike if it
// answers the same each time; it is called again for each pixel of each row.
Image BilevelColumns(int32_t width, int32_t height, const std::function<bool(int32_t)>& white) {
  Image image{width, height, 1, 1, false, {}};
  image.data.assign(static_cast<size_t>(image.RowBytes()) * static_cast<size_t>(height), 0);
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t x = 0; x < width; ++x) {
      if (white(x)) {
        image.data[SampleIndex(image, x / 8, row, 0)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return image;
}

}  // namespace epswriter
