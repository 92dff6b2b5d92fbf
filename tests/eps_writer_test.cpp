/*
 * Feeds images of several depths, channel layouts and option sets to WriteEps and reads the
 * resulting bytes back, much as a reader of the file would, instead of comparing them with stored
 * files. CheckLayout walks the PostScript by keyword, with offsets handed from one search to the
 * next, and returns where the hex data starts and ends. CheckHexLines relies on those two offsets
 * to check how the digits are split into lines, while CheckLineEnds looks at the whole text.
 * Further tests take apart the binary header with its previews, the test image generator, the size
 * conversions and the input that has to be refused.
 */
#include "eps_writer/eps_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using epswriter::ClippingPath;
using epswriter::ExtrasPlace;
using epswriter::Gradient;
using epswriter::Image;
using epswriter::LineEnd;
using epswriter::Options;
using epswriter::Route;
using epswriter::WriteEps;

// Being the largest size_t, a failed search can be passed on as the start of the next one:
// FindKeyword's loop then does not run and the result is kNone again.
constexpr size_t kNone = std::string::npos;

// The filter's search: a byte that breaks a partial match is not tried again
// as the start of one.
size_t FindKeyword(const std::string& text, std::string_view keyword, size_t from) {
  size_t matched = 0;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] != keyword[matched]) {
      // The current byte is dropped along with the partial match. Looking for "aab" in "aaab", the
      // third a breaks a match of two and is not counted as a new first letter, so the result is
      // kNone where std::string::find would give 1.
      matched = 0;
    } else if (++matched == keyword.size()) {
      // At this point i is the last byte of the match, so this is the offset of its first byte.
      return i + 1 - matched;
    }
  }
  return kNone;
}

// A line as the writer ends it, and the start of the next one.
std::string LineAt(const std::string& text, size_t pos) {
  // Without a further line end the count is huge and substr cuts it off at the end of the text. A
  // pos beyond the text, such as kNone, makes substr throw std::out_of_range, which fails the
  // test.
  return text.substr(pos, text.find_first_of("\r\n", pos) - pos);
}

// CR LF counts as one line end, a lone CR or LF as one too. The line at pos must have an end,
// otherwise compare throws std::out_of_range. With pos on the line end itself, the result is the
// byte after it.
size_t NextLine(const std::string& text, size_t pos) {
  const size_t end = text.find_first_of("\r\n", pos);
  return text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
}

// The cast matters because isxdigit is undefined for negative values, which a plain char can hold.
bool IsHexDigit(char byte) {
  return std::isxdigit(static_cast<unsigned char>(byte)) != 0;
}

// Bytes as the filter decodes them, skipping every non-digit; pos ends after
// the last digit.
std::vector<uint8_t> DecodeHex(const std::string& text, size_t& pos, size_t count) {
  // The two digits of a byte may be separated by blanks or line ends, since pair survives the
  // skipped characters. If the text runs out, fewer than count bytes come back and the caller's
  // comparison fails. A count of 0 leaves pos where it was.
  std::vector<uint8_t> bytes;
  std::string pair;
  for (; pos < text.size() && bytes.size() < count; ++pos) {
    if (!IsHexDigit(text[pos])) continue;
    pair += text[pos];
    if (pair.size() == 2) {
      bytes.push_back(static_cast<uint8_t>(std::stoi(pair, nullptr, 16)));
      pair.clear();
    }
  }
  return bytes;
}

std::string_view LineEndText(LineEnd lineEnd) {
  return lineEnd == LineEnd::Cr ? "\r" : lineEnd == LineEnd::Lf ? "\n" : "\r\n";
}

// Offsets into the PostScript alone, not into a file with a binary header. Both are kNone when
// CheckLayout found no room for data, and callers test dataEnd before using them.
struct Layout {
  size_t dataStart = kNone;  // where the filter starts decoding
  size_t dataEnd = kNone;    // after the last digit of the image
};

// Walks the PostScript as the filter's header scan and data locator do,
// checking each line they read, and decodes the image data.
Layout CheckLayout(const std::string& ps, const Image& image, const Options& options,
                   int32_t boxWidth, int32_t boxHeight) {
  const size_t creator = FindKeyword(ps, "Tavro MOSAIC-WERK", 0);
  // "%%Creator: " has 11 characters, so the program name has to follow it directly.
  EXPECT_EQ(ps.compare(creator - 11, 11, "%%Creator: "), 0);
  EXPECT_EQ(LineAt(ps, creator), "Tavro MOSAIC-WERK " + options.version);

  const size_t box = FindKeyword(ps, "BoundingBox", 0);
  EXPECT_EQ(ps.compare(box - 2, 2, "%%"), 0);
  // The upper right corner is the lower left one plus the size the caller worked out by hand, so
  // the writer's own rounding is not used to check itself.
  EXPECT_EQ(LineAt(ps, box), "BoundingBox: " + std::to_string(options.boxLeft) + " " +
                                 std::to_string(options.boxBottom) + " " +
                                 std::to_string(options.boxLeft + boxWidth) + " " +
                                 std::to_string(options.boxBottom + boxHeight));

  Layout layout;
  // These come from the writer's own conversions. The test PrintedSizeAndResolution pins those to
  // fixed numbers, so the comparisons below do not just confirm themselves.
  const int32_t printWidth = epswriter::PrintedSize(image.width, options.dpi);
  const int32_t printHeight = epswriter::PrintedSize(image.height, options.dpi);
  const int32_t resolution = epswriter::PixelsPerKilometre(options.dpi);
  int32_t values[8] = {};
  if (options.route == Route::Bmp) {
    const size_t pageSetup = FindKeyword(ps, "EndPageSetup", NextLine(ps, box));
    // The search above began after the bounding box. Searching from the start must give the same
    // place, which proves that no earlier EndPageSetup could mislead a reader.
    EXPECT_EQ(FindKeyword(ps, "EndPageSetup", 0), pageSetup);
    size_t rax = FindKeyword(ps, "@rax", pageSetup);
    char word[241] = {};
    // Skips the word @rax and reads the one after it. The buffer holds the 240 characters of the
    // format plus the terminator.
    EXPECT_EQ(std::sscanf(LineAt(ps, rax).c_str(), "%*s %240s", word), 1);
    EXPECT_EQ(std::string(word) == "%Note:", options.noteBlock);
    size_t cursor = NextLine(ps, rax);
    // With a note block the first @rax belongs to the note, so the search goes on to the second.
    // The cursor then passes that line and the two below it before looking for msimage.
    if (options.noteBlock) {
      rax = FindKeyword(ps, "@rax", cursor);
      cursor = NextLine(ps, NextLine(ps, NextLine(ps, rax)));
    }
    const size_t planar = FindKeyword(ps, "msimage", cursor);
    EXPECT_EQ(planar != kNone, image.fourPlane);
    // Starting at msimage when it is there skips whatever stands before the four-plane drawing
    // code. The first @BMP found must lie on the line with the eight numbers, not yet on the call.
    const size_t bmp = FindKeyword(ps, "@BMP", planar != kNone ? planar : pageSetup);
    const size_t lineStart = ps.find_last_of("\r\n", bmp) + 1;
    EXPECT_EQ(std::sscanf(LineAt(ps, lineStart).c_str(), "%d %d %d %d %d %d %d %d", &values[0],
                          &values[1], &values[2], &values[3], &values[4], &values[5], &values[6],
                          &values[7]),
              8);
    // Two zeros stand between the image's shape and its printed size, and the height is negated. A
    // 13 x 5 grey image at 72 dpi gives 13 5 8 1 0 0 45861 -17639.
    const int32_t expected[8] = {image.width, image.height, image.sampleBits, image.channels, 0,
                                 0,           printWidth,   -printHeight};
    EXPECT_TRUE(std::equal(values, values + 8, expected)) << LineAt(ps, lineStart);
    const size_t call = FindKeyword(ps, "@cc load @BMP", pageSetup);
    EXPECT_EQ(call, NextLine(ps, lineStart));
    EXPECT_EQ(LineAt(ps, call), "@cc load @BMP");
    // The call has 13 characters and one more is added for its line end. With CR LF the data
    // therefore starts on the LF, which DecodeHex skips as a non-digit.
    layout.dataStart = call + 14;
  } else {
    EXPECT_EQ(FindKeyword(ps, "EndPageSetup", 0), kNone);
    const size_t imageData = FindKeyword(ps, "ImageData", 0);
    EXPECT_EQ(std::sscanf(LineAt(ps, imageData).c_str(), "%*s %d %d %d %d %d %d", &values[0],
                          &values[1], &values[2], &values[3], &values[4], &values[5]),
              6);
    const int32_t expected[6] = {image.width,    image.height, image.sampleBits,
                                 image.channels, resolution,   resolution};
    EXPECT_TRUE(std::equal(values, values + 6, expected)) << LineAt(ps, imageData);
    const size_t binary = FindKeyword(ps, "BeginBinary", imageData);
    const size_t drawing = NextLine(ps, binary);
    EXPECT_LT(LineAt(ps, drawing).size(), 240u);
    layout.dataStart = NextLine(ps, drawing);
    const size_t endBinary = ps.find("%%EndBinary", layout.dataStart);
    // The declared count covers the line that starts the drawing, with its line end, as well as
    // the hex lines up to %%EndBinary. It counts bytes of text, not decoded image bytes.
    EXPECT_EQ(LineAt(ps, binary), "BeginBinary: " + std::to_string(endBinary - drawing));
  }
  if (layout.dataStart >= ps.size()) return {};

  // DecodeHex moves this offset forward as it reads, which is how the end of the data is found.
  layout.dataEnd = layout.dataStart;
  EXPECT_EQ(DecodeHex(ps, layout.dataEnd, image.data.size()), image.data);
  // No digits beyond the image's before the next PostScript line.
  const size_t next = ps.find_first_not_of(" \r\n", layout.dataEnd);
  // Blanks and line ends were skipped, so a surplus hex digit would be the first character here
  // and break the comparison. Both expected texts are eight characters long, the second being the
  // start of %%EndBinary.
  EXPECT_EQ(ps.substr(next, 8), options.route == Route::Bmp ? "grestore" : "%%EndBin");
  return layout;
}

void CheckLineEnds(const std::string& ps, LineEnd lineEnd) {
  for (size_t i = 0; i < ps.size(); ++i) {
    const bool crLf = ps.compare(i, 2, "\r\n") == 0;
    if (ps[i] == '\r') {
      // A CR must be followed by LF exactly when CR LF was asked for. The next check excludes CR
      // from LF files, and the branch below excludes an LF without a CR from the other two kinds,
      // so a single stray line end is reported with its offset.
      EXPECT_EQ(crLf, lineEnd == LineEnd::CrLf) << "at " << i;
      EXPECT_NE(lineEnd, LineEnd::Lf) << "at " << i;
    } else if (ps[i] == '\n' && (i == 0 || ps[i - 1] != '\r')) {
      EXPECT_EQ(lineEnd, LineEnd::Lf) << "at " << i;
    }
  }
  EXPECT_TRUE(ps.ends_with(std::string("%%EOF") + std::string(LineEndText(lineEnd))));
}

// The data lines between the line that starts the drawing and the last digit.
void CheckHexLines(const std::string& ps, const Layout& layout, const Image& image,
                   const Options& options) {
  const std::string_view eol = LineEndText(options.lineEnd);
  // Stepping back one byte makes both routes arrive at the first digit line. On the Bmp route that
  // byte is the start of the call's line end, on the ImageData route the last byte of the line end
  // before the data.
  const size_t first = NextLine(ps, layout.dataStart - 1);
  const std::string region = ps.substr(first, layout.dataEnd - first);
  // Zero or less means one image row per line, at two digits a byte.
  const size_t perLine = options.hexDigitsPerLine > 0
                             ? static_cast<size_t>(options.hexDigitsPerLine)
                             : 2 * static_cast<size_t>(image.RowBytes());
  // Rounded up, so a shorter last line counts. A 13 x 6 image of 1 bit has 12 bytes or 24 digits;
  // at 7 digits a line that makes 4 lines of 7, 7, 7 and 3.
  const size_t lines = (2 * image.data.size() + perLine - 1) / perLine;
  size_t start = 0;
  for (size_t n = 0; n < lines; ++n) {
    // The region stops at the last digit, so its last line has no line end and find returns npos,
    // which min turns into the region's size.
    const size_t end = std::min(region.find(eol, start), region.size());
    const std::string line = region.substr(start, end - start);
    std::string digits;
    for (size_t i = 0; i < line.size(); ++i) {
      // The grouping starts afresh on each line: two digits, then a blank at positions 2, 5, 8 and
      // so on. The blanks do not count towards the digits per line.
      if (options.blanksBetweenDigits && i % 3 == 2) {
        EXPECT_EQ(line[i], ' ') << line;
      } else {
        digits += line[i];
      }
    }
    const size_t expected = n + 1 < lines ? perLine : 2 * image.data.size() - n * perLine;
    EXPECT_EQ(digits.size(), expected) << line;
    for (const char digit : digits) {
      // Decimal digits are neither upper nor lower case and pass under both settings.
      EXPECT_TRUE(IsHexDigit(digit) &&
                  (options.lowerCaseHex ? !std::isupper(digit) : !std::islower(digit)))
          << line;
    }
    start = end + eol.size();
  }
  // After the last expected line nothing may be left. An extra line would leave start inside the
  // region.
  EXPECT_GE(start, region.size());
}

Options MakeOptions(Route route, LineEnd lineEnd) {
  Options options;
  options.route = route;
  options.lineEnd = lineEnd;
  return options;
}

TEST(EpsWriter, RoutesDepthsAndHexLayouts) {
  struct Case {
    const char* name;
    Image image;
    Options options;
    // Whole points: the bitmap's size rounded up, plus one point on either side. 13 pixels at 300
    // dpi are 3.12 points, hence 4 + 2 = 6; 9 pixels at 144 dpi are 4.5 points, hence 5 + 2 = 7.
    int32_t boxWidth;
    int32_t boxHeight;
  };
  std::vector<Case> cases = {
      {"grey", Gradient(13, 5, 8, 1), {}, 15, 7},
      {"rgb, LF", Gradient(7, 4, 8, 3), MakeOptions(Route::Bmp, LineEnd::Lf), 9, 6},
      {"cmyk, CR", Gradient(6, 3, 8, 4), MakeOptions(Route::Bmp, LineEnd::Cr), 8, 5},
      {"four planes", Gradient(5, 4, 8, 4, true), {}, 7, 6},
      {"1 bit, 300 dpi", Gradient(13, 6, 1, 1), {}, 6, 4},
      {"rgb, note, 144 dpi", Gradient(9, 4, 8, 3), {}, 7, 4},
      {"ImageData grey", Gradient(13, 5, 8, 1), MakeOptions(Route::ImageData, LineEnd::CrLf), 15,
       7},
      {"ImageData 1 bit, LF, 300 dpi", Gradient(21, 3, 1, 1),
       MakeOptions(Route::ImageData, LineEnd::Lf), 8, 3},
      {"ImageData cmyk, CR", Gradient(4, 5, 8, 4), MakeOptions(Route::ImageData, LineEnd::Cr), 6,
       7},
      {"2-bit grey", Gradient(11, 5, 2, 1), {}, 13, 7},
      {"ImageData 4-bit grey, LF", Gradient(9, 4, 4, 1), MakeOptions(Route::ImageData, LineEnd::Lf),
       11, 6},
  };
  // These lines address the table by position, so a new case belongs at its end, or the indices
  // below have to move with it.
  cases[1].options.hexDigitsPerLine = 0;
  cases[2].options.lowerCaseHex = true;
  cases[3].options.noteBlock = true;
  cases[3].options.blanksBetweenDigits = true;
  cases[3].options.hexDigitsPerLine = 16;
  cases[4].options.dpi = 300;
  // An odd number of digits makes some bytes straddle two lines, which a reader has to put
  // together again. Cases 8 and 10 do the same with 5 and 3.
  cases[4].options.hexDigitsPerLine = 7;
  cases[4].options.version = "9.5";
  cases[5].options.noteBlock = true;
  cases[5].options.dpi = 144;
  cases[7].options.dpi = 300;
  cases[7].options.blanksBetweenDigits = true;
  cases[7].options.hexDigitsPerLine = 0;
  cases[8].options.lowerCaseHex = true;
  cases[8].options.hexDigitsPerLine = 5;
  cases[9].options.hexDigitsPerLine = 0;
  cases[10].options.hexDigitsPerLine = 3;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ps = WriteEps(c.image, c.options);
    EXPECT_TRUE(ps.starts_with("%!PS-Adobe-3.0 EPSF-3.0"));
    CheckLineEnds(ps, c.options.lineEnd);
    const Layout layout = CheckLayout(ps, c.image, c.options, c.boxWidth, c.boxHeight);
    if (layout.dataEnd != kNone) CheckHexLines(ps, layout, c.image, c.options);
  }
}

TEST(EpsWriter, DuotoneAndClippingPathComeFirstWhereTheFilterLooks) {
  std::vector<uint8_t> duotone(40);
  // 37 is odd, so the 40 values are distinct modulo 256 and a lost, repeated or swapped byte shows
  // up.
  for (size_t i = 0; i < duotone.size(); ++i) duotone[i] = static_cast<uint8_t>(i * 37 + 5);
  const ClippingPath path{{{'m', {10, 20}},
                           {'l', {30.5, 20}},
                           {'L', {30.5, 40}, true},
                           {'m', {1, 2}},
                           {'C', {1, 2, 3, 4, 5, 6}},
                           {'c', {7, 8, 9, 10, 11, 12}, true}},
                          {}};
  struct Case {
    const char* name;
    Route route;
    ExtrasPlace place;
    LineEnd lineEnd;
    // Empty lets the writer count the points itself: one for each move or line and three for each
    // curve, here 1 + 1 + 1 + 1 + 3 + 3 = 10. A given number is written as it is, even if it does
    // not match, and the operators are still expected in full.
    std::optional<int32_t> declaredCount;
    int32_t expectedCount;
  };
  const Case cases[] = {
      {"Bmp, before", Route::Bmp, ExtrasPlace::BeforeImage, LineEnd::CrLf, {}, 10},
      {"Bmp, after", Route::Bmp, ExtrasPlace::AfterImage, LineEnd::Cr, 4, 4},
      {"ImageData, before", Route::ImageData, ExtrasPlace::BeforeImage, LineEnd::Lf, {}, 10},
      {"ImageData, after", Route::ImageData, ExtrasPlace::AfterImage, LineEnd::CrLf, 12, 12},
  };
  const Image image = Gradient(8, 3, 8, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options = MakeOptions(c.route, c.lineEnd);
    options.duotone = duotone;
    options.clippingPath = path;
    options.clippingPath->declaredCount = c.declaredCount;
    options.extrasPlace = c.place;
    const std::string ps = WriteEps(image, options);
    const Layout layout = CheckLayout(ps, image, options, 10, 5);

    const size_t block = FindKeyword(ps, "MosaicWerkBegin", 0);
    EXPECT_TRUE(c.place == ExtrasPlace::BeforeImage ? block < layout.dataStart
                                                    : block > layout.dataEnd);
    int32_t count = 0;
    EXPECT_EQ(std::sscanf(LineAt(ps, block).c_str(), "%*s %d", &count), 1);
    EXPECT_EQ(count, 40);
    size_t cursor = NextLine(ps, block);
    EXPECT_EQ(DecodeHex(ps, cursor, duotone.size()), duotone);

    // The path is looked for only after the duotone data.
    const size_t region = FindKeyword(ps, "SetClippingRegion", cursor);
    // The lines below use region as an offset, so going on without it makes no sense.
    ASSERT_NE(region, kNone);
    EXPECT_EQ(std::sscanf(LineAt(ps, region).c_str(), "%*s %d %*s", &count), 1);
    EXPECT_EQ(count, c.expectedCount);
    // Passes the keyword line and the two lines under it, to the first operator.
    cursor = NextLine(ps, NextLine(ps, NextLine(ps, region)));
    for (const auto& op : path.operators) {
      const std::string line = LineAt(ps, cursor);
      EXPECT_EQ(line.back(), op.op) << line;
      double coords[6] = {};
      // The scan stops at the operator's letter, so its result is the number of coordinates on the
      // line and a missing or surplus one is noticed.
      EXPECT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf", &coords[0], &coords[1],
                            &coords[2], &coords[3], &coords[4], &coords[5]),
                static_cast<int>(op.coords.size()))
          << line;
      EXPECT_TRUE(std::equal(op.coords.begin(), op.coords.end(), coords)) << line;
      cursor = NextLine(ps, cursor);
      if (op.close) {
        // A closed operator is followed by a line of its own for the closing, which the cursor has
        // to pass before the next operator.
        EXPECT_EQ(LineAt(ps, cursor), "@c");
        cursor = NextLine(ps, cursor);
      }
    }
    EXPECT_EQ(LineAt(ps, cursor), "newpath grestore");
  }
}

// The box moved and widened around the inset bitmap, and the path applied
// as a clip before the image's transform, out of the filter's way.
TEST(EpsWriter, BoxOriginInsetAndImageClip) {
  const ClippingPath path{{{'m', {110, 210}}, {'l', {120.5, 210}}, {'L', {115, 220}, true}}, {}};
  struct Case {
    const char* name;
    Route route;
    int32_t inset;
    double dpi;
    int32_t boxWidth;
    int32_t boxHeight;
  };
  // 8 x 3 pixels at 150 dpi are 3.84 x 1.44 points, rounded up to 4 x 2, and the inset is added on
  // both sides. With no inset the box is the bitmap itself.
  const Case cases[] = {
      {"Bmp, 10 points in, 150 dpi", Route::Bmp, 10, 150, 4 + 20, 2 + 20},
      {"ImageData, on the box's edge", Route::ImageData, 0, 72, 8, 3},
  };
  const Image image = Gradient(8, 3, 8, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options = MakeOptions(c.route, LineEnd::CrLf);
    options.boxLeft = 100;
    options.boxBottom = 200;
    options.inset = c.inset;
    options.dpi = c.dpi;
    options.clippingPath = path;
    options.clipImage = true;
    const std::string ps = WriteEps(image, options);
    const Layout layout = CheckLayout(ps, image, options, c.boxWidth, c.boxHeight);
    EXPECT_NE(layout.dataEnd, kNone);

    const std::string corner =
        std::to_string(100 + c.inset) + " " + std::to_string(200 + c.inset) + " translate ";
    const size_t transform = ps.find("gsave " + corner);
    ASSERT_NE(transform, kNone);
    const size_t clip = ps.find("\r\nclip newpath\r\n");
    ASSERT_NE(clip, kNone);
    // The offset skips the line end that the search text starts with, so NextLine starts on the
    // clip line. The transform must come directly after it, because the path is given in page
    // coordinates and not in the image's.
    EXPECT_EQ(NextLine(ps, clip + 2), transform);
    const std::string clipPath = "newpath\r\n110 210 m\r\n120.5 210 l\r\n115 220 L\r\n@c";
    // Searching backwards from the clip finds the drawn path nearest to it, and the path has to
    // end exactly where the clip's leading line end begins.
    EXPECT_EQ(ps.rfind(clipPath, clip) + clipPath.size(), clip);
    // The comment block the filter reads is still there, and still first.
    EXPECT_LT(FindKeyword(ps, "SetClippingRegion", 0), clip);
  }
  // Asking for a clip without giving a path is an error, not a request that is quietly ignored.
  EXPECT_THROW(WriteEps(image,
                        [] {
                          Options options;
                          options.clipImage = true;
                          return options;
                        }()),
               std::invalid_argument);
}

uint32_t Le(const std::string& bytes, size_t pos, size_t width) {
  uint32_t value = 0;
  // Goes from the highest byte down: the bytes 34 12 give 0x12 first and then 0x1234. The cast
  // keeps bytes above 0x7F from being sign-extended.
  for (size_t i = width; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[pos + i]);
  return value;
}

// The value of a one-value TIFF entry.
uint32_t TiffTag(const std::string& tiff, uint32_t tag) {
  const size_t ifd = Le(tiff, 4, 4);
  // The directory is a 2-byte entry count followed by entries of 12 bytes. Type 3 is a 16-bit
  // value in the first two bytes of the value field; other types are read as 32 bits. A tag that
  // is not there gives 0.
  for (size_t i = 0; i < Le(tiff, ifd, 2); ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    if (Le(tiff, entry, 2) == tag)
      return Le(tiff, entry + 8, Le(tiff, entry + 2, 2) == 3 ? size_t{2} : size_t{4});
  }
  return 0;
}

TEST(EpsWriter, DosHeaderPointsAtItsSections) {
  struct Case {
    const char* name;
    bool tiff;
    bool wmf;
    int32_t sampleBits;
  };
  const Case cases[] = {{"TIFF", true, false, 8},
                        {"WMF", false, true, 8},
                        {"both, 1 bit", true, true, 1},
                        {"TIFF, 4 bits", true, false, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Large enough for the preview to be a reduced one.
    const Image image = Gradient(200, 90, c.sampleBits, 1);
    // A level of fewer bits scaled to 0..255, as PostScript draws it.
    const auto grey = [&image](size_t x, size_t row) {
      const size_t at = row * static_cast<size_t>(image.RowBytes());
      const auto bits = static_cast<size_t>(image.sampleBits);
      const size_t perByte = 8 / bits;
      const unsigned max = (1u << bits) - 1;
      const unsigned byte = image.data[at + x / perByte];
      const unsigned level = (byte >> (8 - bits * (x % perByte + 1))) & max;
      return static_cast<uint8_t>(level * 255 / max);
    };
    Options options;
    options.tiffPreview = c.tiff;
    options.wmfPreview = c.wmf;
    const std::string file = WriteEps(image, options);
    EXPECT_EQ(Le(file, 0, 4), 0xC6D3D0C5u);
    EXPECT_EQ(Le(file, 28, 2), 0xFFFFu);
    const uint32_t psStart = Le(file, 4, 4), psLength = Le(file, 8, 4);
    const uint32_t wmfStart = Le(file, 12, 4), wmfLength = Le(file, 16, 4);
    const uint32_t tiffStart = Le(file, 20, 4), tiffLength = Le(file, 24, 4);
    EXPECT_EQ(psStart, 30u);
    const std::string ps = file.substr(psStart, psLength);
    EXPECT_TRUE(ps.starts_with("%!PS-Adobe") && ps.ends_with("%%EOF\r\n"));
    CheckLayout(ps, image, options, 202, 92);
    // The header's 30 bytes and the three sections fill the file with no gaps or padding. A
    // missing section has length 0, so the sum holds for every case.
    EXPECT_EQ(size_t{psStart} + psLength + wmfLength + tiffLength, file.size());

    // A preview that was not asked for must have both its offset and its length at zero.
    EXPECT_EQ(wmfStart != 0 || wmfLength != 0, c.wmf);
    if (c.wmf) {
      EXPECT_EQ(wmfStart, psStart + psLength);
      const std::string wmf = file.substr(wmfStart, wmfLength);
      EXPECT_EQ(Le(wmf, 0, 4), 0x9AC6CDD7u);
      uint32_t checksum = 0;
      // The checksum is the XOR of the ten 16-bit words in front of it.
      for (size_t i = 0; i < 20; i += 2) checksum ^= Le(wmf, i, 2);
      EXPECT_EQ(Le(wmf, 20, 2), checksum);
      EXPECT_EQ(22 + 2 * size_t{Le(wmf, 22 + 6, 4)}, wmf.size());  // the header's word count
      EXPECT_EQ(wmf.substr(wmf.size() - 6), std::string("\3\0\0\0\0\0", 6));
    }

    EXPECT_EQ(tiffStart != 0 || tiffLength != 0, c.tiff);
    if (c.tiff) {
      EXPECT_EQ(tiffStart, psStart + psLength + wmfLength);
      const std::string tiff = file.substr(tiffStart, tiffLength);
      EXPECT_EQ(tiff.substr(0, 4), std::string("II*\0", 4));
      EXPECT_EQ(TiffTag(tiff, 256), 100u);
      EXPECT_EQ(TiffTag(tiff, 257), 45u);
      const uint32_t strip = TiffTag(tiff, 273);
      // The strip is the last thing in the TIFF and reaches exactly to its end.
      EXPECT_EQ(size_t{strip} + TiffTag(tiff, 279), tiff.size());
      // One byte per pixel, also when the image itself has 1 or 4 bits.
      EXPECT_EQ(TiffTag(tiff, 279), 100u * 45u);
      // Top row first: the last row of the data, every second pixel.
      for (size_t x = 0; x < 100; ++x) {
        EXPECT_EQ(static_cast<uint8_t>(tiff[strip + x]), grey(2 * x, 89)) << "x " << x;
      }
      // The data is stored bottom row first, and the preview takes every second row too, so its
      // second row is 89 - 2 = 87.
      EXPECT_EQ(static_cast<uint8_t>(tiff[strip + 100]), grey(0, 87));
    }
  }
}

TEST(EpsWriter, GradientShowsSwapsAndMirrors) {
  struct Case {
    int32_t sampleBits;
    int32_t channels;
    bool fourPlane;
    // Rows are filled up to whole bytes: 11 pixels take 11, 22 or 44 bits at 1, 2 or 4 bits each,
    // hence 2, 3 and 6 bytes.
    size_t rowBytes;
    size_t pixelBytes;  // from one pixel to the next
    // Interleaved channels are neighbouring bytes. In the planar layout a row holds one run of 11
    // bytes per channel, so the next channel is 11 bytes on. Zero marks a distance that is not
    // used.
    size_t channelBytes;
  };
  const Case cases[] = {
      {1, 1, false, 2, 0, 0},  {2, 1, false, 3, 0, 0},  {4, 1, false, 6, 0, 0},
      {8, 1, false, 11, 1, 0}, {8, 3, false, 33, 3, 1}, {8, 4, false, 44, 4, 1},
      {8, 4, true, 44, 1, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sampleBits << " x " << c.channels << " "
                                    << (c.fourPlane ? "planar" : "interleaved"));
    const Image image = Gradient(11, 3, c.sampleBits, c.channels, c.fourPlane);
    ASSERT_EQ(static_cast<size_t>(image.RowBytes()), c.rowBytes);
    ASSERT_EQ(image.data.size(), 3 * c.rowBytes);
    const auto& d = image.data;
    EXPECT_NE(d[0], d[c.rowBytes]) << "rows";
    if (c.sampleBits == 1) {
      // The 11 pixels of the row as one number: eight from the first byte and the top three of the
      // second. A row that reads the same backwards would hide a mirrored image, so it has to
      // differ from its reversal.
      const uint32_t row = static_cast<uint32_t>(d[0] << 3 | d[1] >> 5);
      uint32_t mirror = 0;
      for (int bit = 0; bit < 11; ++bit) mirror |= ((row >> bit) & 1u) << (10 - bit);
      EXPECT_NE(row, mirror) << "mirrored columns";
      continue;
    }
    if (c.sampleBits < 8) {
      // Each pixel differs from the next, and from the one below it.
      const int perByte = 8 / c.sampleBits;
      const auto level = [&](size_t x, size_t row) {
        // At 2 bits, pixel 5 is the second one in byte 1, so its shift is 8 - 2 * 2 = 4.
        const int shift = 8 - c.sampleBits * (static_cast<int>(x) % perByte + 1);
        return (d[row * c.rowBytes + x / static_cast<size_t>(perByte)] >> shift) &
               ((1 << c.sampleBits) - 1);
      };
      for (size_t x = 0; x + 1 < 11; ++x) {
        EXPECT_NE(level(x, 0), level(x + 1, 0)) << "columns " << x;
        EXPECT_NE(level(x, 0), level(x, 1)) << "rows " << x;
      }
      continue;
    }
    EXPECT_NE(d[0], d[c.pixelBytes]) << "columns";
    if (c.channels > 1) {
      EXPECT_NE(d[0], d[c.channelBytes]) << "channels";
    }
  }
}

TEST(EpsWriter, PrintedSizeAndResolution) {
  // One inch is 254000 units, so a unit is a tenth of a micrometre. Results are rounded to the
  // nearest whole number, down for 1693333.3 and up for 3527.8.
  EXPECT_EQ(epswriter::PrintedSize(300, 300), 254000);
  EXPECT_EQ(epswriter::PrintedSize(2000, 300), 1693333);
  EXPECT_EQ(epswriter::PrintedSize(16, 72), 56444);
  EXPECT_EQ(epswriter::PrintedSize(1, 72), 3528);  // 3527.78
  EXPECT_EQ(epswriter::PixelsPerKilometre(300), 11811024);
  EXPECT_EQ(epswriter::PixelsPerKilometre(72), 2834646);
}

TEST(EpsWriter, RefusesWhatItCannotDraw) {
  Image planarOnImageData = Gradient(4, 2, 8, 4, true);
  Image shortData = Gradient(4, 2, 8, 1);
  // One byte less than the rows need.
  shortData.data.pop_back();
  Image colourBits = Gradient(4, 2, 8, 3);
  // Gradient is called with valid arguments first and the field is changed afterwards, so that it
  // is WriteEps that meets the bad combination.
  colourBits.sampleBits = 1;
  Image colourNibbles = Gradient(4, 2, 8, 3);
  colourNibbles.sampleBits = 4;
  Image threeBits = Gradient(4, 2, 8, 1);
  threeBits.sampleBits = 3;
  Options noteOnImageData = MakeOptions(Route::ImageData, LineEnd::CrLf);
  noteOnImageData.noteBlock = true;
  Options badOperator;
  // Upper case is accepted for lines and curves, as the path in the duotone test shows, but not
  // for a move.
  badOperator.clippingPath = ClippingPath{{{'M', {1, 2}}}, {}};
  Options shortCurve;
  shortCurve.clippingPath = ClippingPath{{{'C', {1, 2, 3, 4}}}, {}};
  const struct {
    const char* name;
    Image image;
    Options options;
  } cases[] = {
      {"four planes on ImageData", planarOnImageData, MakeOptions(Route::ImageData, LineEnd::Cr)},
      {"data too short", shortData, {}},
      {"1 bit x 3", colourBits, {}},
      {"4 bits x 3", colourNibbles, {}},
      {"3 bits", threeBits, {}},
      {"note block on ImageData", Gradient(4, 2, 8, 1), noteOnImageData},
      {"upper-case M", Gradient(4, 2, 8, 1), badOperator},
      {"curve with 4 numbers", Gradient(4, 2, 8, 1), shortCurve},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(WriteEps(c.image, c.options), std::invalid_argument) << c.name;
  }
}

}  // namespace
