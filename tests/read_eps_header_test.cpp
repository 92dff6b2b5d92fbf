/*
 * Writes small EPS texts to a temporary folder, reads their headers and checks the record fields,
 * palette, placement and error code that result. The texts come in two shapes, for the two routes
 * by which the reader finds the picture's parameters: the numbers on a line with @BMP after
 * %%EndPageSetup, or an %ImageData: line. One ReadHeader overload goes through FilterEntry, the
 * other calls ReadEpsHeader so that the HeaderState can be checked too. The HeaderGeometry tests
 * check the values a good read computes, the HeaderScan tests which keywords it needs, in which
 * order, and what a failure leaves behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "header/header_state.h"
#include "header/read_eps_header.h"
#include "testing/records.h"

namespace {

// The line end follows the last line too, so joined texts can be put one after another without
// running two lines together.
std::string Join(const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + eol;
  return text;
}

// The params begin with width, height, bits per channel and channels; the seventh and eighth
// numbers are the printed width and height in units of 1/10000 mm, so 254000 is one inch. The
// default box is 74 points wide, which is that inch of 72 points plus a margin of one point on
// each side.
std::string BmpText(const std::string& params, const std::string& bbox = "0 0 74 74",
                    const std::string& version = "7.0") {
  return Join({"%!PS-Adobe-3.0 EPSF-3.0", "%%Creator: Tavro MOSAIC-WERK " + version,
               "%%BoundingBox: " + bbox, "%%EndComments", "%%EndPageSetup", "@rax %Frame",
               params + " @BMP", "@cc load @BMP", "00FF"});
}

// There is no %%EndPageSetup here, which is what sends the reader to the %ImageData: line. Its
// params are width, height, bits per channel, channels and the two resolutions in pixels per 1000
// metres: 600 pixels at 11811024 are 50.8 mm, or 144 points.
std::string ImageDataText(const std::string& params, const std::string& bbox) {
  return Join({"%!PS-Adobe-3.0 EPSF-3.0", "%%Creator: Tavro MOSAIC-WERK 7.0",
               "%%BoundingBox: " + bbox, "%ImageData: " + params, "%%BeginBinary: 10", "x",
               "00FF"});
}

// Message 3 on text, through the entry point.
int32_t ReadHeader(TestRecord& record, const std::string& text) {
  const TempFolder folder;
  const TestFile file = folder.Write("file.eps", text);
  record.UseName(file);
  return FilterEntry(MsgReadHeader, record.get());
}

// The same read, keeping what it finds for an import in state.
int32_t ReadHeader(TestRecord& record, const std::string& text, HeaderState& state) {
  const TempFolder folder;
  const TestFile file = folder.Write("file.eps", text);
  record.UseName(file);
  // FilterEntry takes a message and a record but no HeaderState, so the placement can be observed
  // only by calling the reader itself.
  return ReadEpsHeader(*record, state);
}

// The four placement values of a HeaderState as one value, so that a case can list them together
// and a failed check shows all of them at once. The expected values are in points.
struct Placement {
  int32_t originX, originY, scaleX, scaleY;
};

bool operator==(const Placement& a, const Placement& b) {
  return a.originX == b.originX && a.originY == b.originY && a.scaleX == b.scaleX &&
         a.scaleY == b.scaleY;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Placement; without it a failure would print raw bytes.
std::ostream& operator<<(std::ostream& out, const Placement& p) {
  return out << "origin (" << p.originX << ", " << p.originY << ") extents " << p.scaleX << " x "
             << p.scaleY;
}

// The braces fill Placement by position and all four fields have the same type, so a changed order
// would compile and compare the wrong values.
Placement PlacementOf(const HeaderState& state) {
  return {state.originX, state.originY, state.scaleX, state.scaleY};
}

}  // namespace

TEST(HeaderGeometry, RecordAndPlacement) {
  // The cases below are filled in by position, so a new field has to go into each of them at the
  // same place.
  struct Case {
    const char* name;
    std::string text;
    int32_t width, height, bitsPerPixel, xResolution, yResolution;
    uint32_t paletteSize;
    Placement placement;
  };
  // Resolutions are pixels per 1000 metres, rounded: 300 pixels over 254000 units give 300 /
  // 254000 * 10^10 = 11811024. If the box is exactly two points wider than the printed width, the
  // placement comes from the box: 10 20 156 118 is 146 wide, 144 + 2, so the origin is (10 - 1, 20
  // + 1) and the extents are 146 x 98. With any other width here the origin is (0, 0) and the
  // extents are the printed size, 144 x 96. A negative height loses its sign on the @BMP route but
  // keeps it on the ImageData route.
  const Case cases[] = {
      {"one inch at 300 dpi, box with a one-point margin",
       BmpText("300 300 8 1 0 0 254000 -254000"),
       300,
       300,
       8,
       11811024,
       11811024,
       256,
       {-1, 1, 74, 74}},
      {"the same on a letter page",
       BmpText("300 300 8 1 0 0 254000 -254000", "0 0 612 792"),
       300,
       300,
       8,
       11811024,
       11811024,
       256,
       {0, 0, 72, 72}},
      {"24 bits, 3000 pixels do not wrap",
       BmpText("3000 2000 8 3 0 0 2540000 -1693333", "0 0 722 482"),
       3000,
       2000,
       24,
       11811024,
       11811026,
       0,
       {-1, 1, 722, 482}},
      {"ImageData route, 1 bit",
       ImageDataText("600 400 1 1 11811024 11811024", "10 20 156 118"),
       600,
       400,
       1,
       11811024,
       11811024,
       2,
       {9, 21, 146, 98}},
      {"ImageData route, box two points too wide",
       ImageDataText("600 400 1 1 11811024 11811024", "10 20 158 118"),
       600,
       400,
       1,
       11811024,
       11811024,
       2,
       {0, 0, 144, 96}},
      {"ImageData route, 3000 pixels",
       ImageDataText("3000 2000 8 1 11811024 11811024", "0 0 612 792"),
       3000,
       2000,
       8,
       11811024,
       11811024,
       256,
       {0, 0, 720, 480}},
      {"positive print height, negative print width",
       BmpText("300 300 8 1 0 0 -254000 254000", "0 0 612 792"),
       300,
       300,
       8,
       -11811024,
       11811024,
       256,
       {0, 0, -72, 72}},
      {"negative resolution on the ImageData route",
       ImageDataText("600 400 8 1 11811024 -11811024", "0 0 612 792"),
       600,
       400,
       8,
       11811024,
       -11811024,
       256,
       {0, 0, 144, -96}},
      {"only the width is compared with the box",
       BmpText("300 300 8 1 0 0 254000 -508000", "0 0 74 200"),
       300,
       300,
       8,
       11811024,
       5905512,
       256,
       {-1, 1, 74, 200}},
      {"4 bits: no palette",
       BmpText("10 10 4 1 0 0 254000 -254000", "0 0 612 792"),
       10,
       10,
       4,
       393701,
       393701,
       0,
       {0, 0, 72, 72}},
      {"32 bits: no palette",
       BmpText("10 10 8 4 0 0 254000 -254000", "0 0 612 792"),
       10,
       10,
       32,
       393701,
       393701,
       0,
       {0, 0, 72, 72}},
      // A zero printed size or resolution has no finite quotient: such
      // values come out as 0 rather than as undefined conversions.
      {"zero printed size",
       BmpText("300 300 8 1 0 0 0 0", "0 0 612 792"),
       300,
       300,
       8,
       0,
       0,
       256,
       {0, 0, 0, 0}},
      {"zero resolution",
       ImageDataText("600 400 8 1 0 0", "0 0 612 792"),
       600,
       400,
       8,
       0,
       0,
       256,
       {0, 0, 0, 0}},
      {"zero size and zero resolution",
       ImageDataText("0 0 8 1 0 0", "0 0 612 792"),
       0,
       0,
       8,
       0,
       0,
       256,
       {0, 0, 0, 0}},
      {"tiny printed size overflows the resolution",
       BmpText("2000000000 1 8 1 0 0 1 -1", "0 0 612 792"),
       2000000000,
       1,
       8,
       0,
       0,
       256,
       {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A new record and state for each case, so that no value from the case before can make a check
    // pass.
    TestRecord record;
    HeaderState state;
    ASSERT_EQ(ReadHeader(record, c.text, state), 1) << c.name;
    EXPECT_EQ(record->width, c.width) << c.name;
    EXPECT_EQ(record->height, c.height) << c.name;
    EXPECT_EQ(record->bitsPerPixel, c.bitsPerPixel) << c.name;
    EXPECT_EQ(record->dataBitsPerPixel, c.bitsPerPixel) << c.name;
    EXPECT_EQ(record->xResolution, c.xResolution) << c.name;
    EXPECT_EQ(record->yResolution, c.yResolution) << c.name;
    EXPECT_EQ(record->paletteSize, c.paletteSize) << c.name;
    // The pointer and the size have to agree: 1-bit and 8-bit pictures get a palette of 2 or 256
    // entries, and at 4, 24 and 32 bits the pointer is null.
    EXPECT_EQ(record->palette == nullptr, c.paletteSize == 0) << c.name;
    EXPECT_EQ(PlacementOf(state), c.placement) << c.name;
    // These four do not depend on the picture: they are the same on both routes, and even when the
    // size or resolution is zero.
    EXPECT_EQ(record->headerField10, 1u);
    EXPECT_EQ(record->headerField14, 1u);
    EXPECT_EQ(record->headerField38, 0u);
    EXPECT_EQ(record->headerField160, 1u);
  }
}

TEST(HeaderGeometry, Palettes) {
  TestRecord bilevel;
  ASSERT_EQ(ReadHeader(bilevel, BmpText("8 8 1 1 0 0 254000 -254000")), 1);
  // An ASSERT, because the next check reads six bytes, two entries of three components, through
  // the pointer.
  ASSERT_EQ(bilevel->paletteSize, 2u);
  EXPECT_EQ(std::vector<uint8_t>(bilevel->palette, bilevel->palette + 6),
            (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
  TestRecord grey;
  ASSERT_EQ(ReadHeader(grey, BmpText("8 8 8 1 0 0 254000 -254000")), 1);
  ASSERT_EQ(grey->paletteSize, 256u);
  // Entry i is the grey (i, i, i), so an 8-bit sample shows as its own value; entry 200 holds the
  // bytes 200, 200, 200.
  for (int entry = 0; entry < 256; ++entry) {
    for (int component = 0; component < 3; ++component) {
      ASSERT_EQ(grey->palette[entry * 3 + component], entry);
    }
  }
}

TEST(HeaderGeometry, SecondReadReplacesThePalette) {
  TestRecord record;
  const std::string text = BmpText("8 8 8 1 0 0 254000 -254000");
  ASSERT_EQ(ReadHeader(record, text), 1);
  ASSERT_EQ(ReadHeader(record, text), 1);  // the first palette must not leak
  // A 24-bit picture has no palette, so the one left by the read before must be dropped and not
  // merely kept unused. Both the pointer and the size have to be reset.
  ASSERT_EQ(ReadHeader(record, BmpText("8 8 8 3 0 0 254000 -254000")), 1);
  EXPECT_EQ(record->palette, nullptr);
  EXPECT_EQ(record->paletteSize, 0u);
}

// A creator line that is not found, letter case included, gives error 7. Once it is found, an
// older version or a missing later part gives 6.
TEST(HeaderScan, RoutesAndErrorCodes) {
  const std::string params = "8 8 8 1 0 0 254000 -254000 @BMP";
  struct Case {
    const char* name;
    std::string text;
    uint32_t error;  // 0: the read succeeds
  };
  // The order of the keywords decides the outcome. %%EndPageSetup counts only after the bounding
  // box, and once it is found there the reader is committed to the @BMP route: without @rax it
  // fails even though a good %ImageData: line follows. A %Note: after @rax calls for a second
  // @rax, and an @BMP that stands before @rax is not used.
  const Case cases[] = {
      {"version 7", BmpText("8 8 8 1 0 0 254000 -254000", "0 0 74 74", "7"), 0},
      {"version 7.5", BmpText("8 8 8 1 0 0 254000 -254000", "0 0 74 74", "7.5"), 0},
      {"version 6.0", BmpText("8 8 8 1 0 0 254000 -254000", "0 0 74 74", "6.0"), 6},
      {"no version", BmpText("8 8 8 1 0 0 254000 -254000", "0 0 74 74", ""), 6},
      {"creator in other letter case",
       Join({"%%Creator: tavro mosaic-werk 7.0", "%%BoundingBox: 0 0 1 1"}), 7},
      {"no creator", Join({"%!PS-Adobe-3.0", "%%BoundingBox: 0 0 1 1"}), 7},
      {"no bounding box",
       Join({"%%Creator: Tavro MOSAIC-WERK 7.0", "%%EndPageSetup", "@rax", params}), 6},
      {"bounding box without its numbers", BmpText("8 8 8 1 0 0 254000 -254000", "(atend)"), 6},
      {"neither route", Join({"%%Creator: Tavro MOSAIC-WERK 7.0", "%%BoundingBox: 0 0 1 1"}), 6},
      {"EndPageSetup without @rax, ImageData present",
       Join({"%%Creator: Tavro MOSAIC-WERK 7.0", "%%BoundingBox: 0 0 1 1", "%%EndPageSetup",
             "%ImageData: 8 8 8 1 2834646 2834646", params}),
       6},
      {"EndPageSetup only before the box: ImageData route",
       Join({"%%Creator: Tavro MOSAIC-WERK 7.0", "%%EndPageSetup", "%%BoundingBox: 0 0 1 1",
             "%ImageData: 8 8 8 1 2834646 2834646"}),
       0},
      {"note block without a second @rax",
       Join({"%%Creator: Tavro MOSAIC-WERK 7.0", "%%BoundingBox: 0 0 1 1", "%%EndPageSetup",
             "@rax %Note: x", params}),
       6},
      {"no @BMP after msimage",
       Join({"%%Creator: Tavro MOSAIC-WERK 7.0", "%%BoundingBox: 0 0 1 1", "%%EndPageSetup", params,
             "@rax", "msimage"}),
       6},
      {"parameter line short of numbers",
       Join({"%%Creator: Tavro MOSAIC-WERK 7.0", "%%BoundingBox: 0 0 1 1", "%%EndPageSetup", "@rax",
             "8 8 8 1 0 0 254000 @BMP"}),
       6},
      {"ImageData line short of numbers",
       Join({"%%Creator: Tavro MOSAIC-WERK 7.0", "%%BoundingBox: 0 0 1 1",
             "%ImageData: 8 8 8 1 2834646"}),
       6},
  };
  for (const Case& c : cases) {
    TestRecord record;
    const int32_t result = ReadHeader(record, c.text);
    EXPECT_EQ(result, c.error == 0 ? 1 : 0) << c.name;
    // A good read does not write the error code, so the 0 expected for it is the value a new
    // record starts with.
    EXPECT_EQ(record->errorCode, c.error) << c.name;
  }
}

// The start of the parameter line is found by its line feed, not by a carriage return. A file
// without any line feed therefore fails with 6, although its @BMP and its numbers are there.
TEST(HeaderScan, CarriageReturnOnlyLinesMissTheParameterLine) {
  const std::string crOnly = Join(
      {"%!PS-Adobe-3.0 EPSF-3.0", "%%Creator: Tavro MOSAIC-WERK 7.0", "%%BoundingBox: 0 0 74 74",
       "%%EndPageSetup", "@rax", "8 8 8 1 0 0 254000 -254000 @BMP"},
      "\r");
  TestRecord record;
  EXPECT_EQ(ReadHeader(record, crOnly), 0);
  EXPECT_EQ(record->errorCode, 6u);
  // With an earlier line feed, the numbers are read from the line after it.
  const std::string earlierLineFeed =
      Join({"%!PS-Adobe-3.0 EPSF-3.0", "%%Creator: Tavro MOSAIC-WERK 7.0",
            "%%BoundingBox: 0 0 74 74", "%%EndPageSetup", "@rax"},
           "\r") +
      "\n4 2 8 1 0 0 254000 -254000 x\r8 8 8 1 0 0 254000 -254000 @BMP\r";
  EXPECT_EQ(ReadHeader(record, earlierLineFeed), 1);
  // The width is 4, from the numbers after the line feed, and not the 8 that stands on the same
  // line as @BMP.
  EXPECT_EQ(record->width, 4);
}

// The numbers are taken from the start of the line, not counted back from @BMP, so the word save
// between them does no harm.
TEST(HeaderScan, BmpInTheMiddleOfALine) {
  TestRecord record;
  ASSERT_EQ(ReadHeader(record, BmpText("12 5 8 1 0 0 254000 -254000 save")), 1);
  EXPECT_EQ(record->width, 12);
  EXPECT_EQ(record->height, 5);
}

TEST(HeaderScan, FourPlaneMarker) {
  const std::string head =
      Join({"%%Creator: Tavro MOSAIC-WERK 7.0", "%%BoundingBox: 0 0 74 74", "%%EndPageSetup"});
  const std::string params = "8 8 8 4 0 0 254000 -254000 @BMP";
  struct Case {
    const char* name;
    std::string text;
    bool planar;
  };
  // msimage has to come between @rax and @BMP to set the flag. With a note block the search begins
  // only some way past the second @rax: msimage on the very next line is missed, on the third line
  // after it is found. The word %Note:x does not open a note block, so there the search begins
  // after the first @rax.
  const Case cases[] = {
      {"msimage after @rax", head + Join({"@rax", "/@cc /msimage load def", params}), true},
      {"no msimage", head + Join({"@rax", params}), false},
      {"msimage inside the note block is not seen",
       head + Join({"@rax %Note: a", "@rax x", "msimage", "x", params}), false},
      {"msimage after the note block",
       head + Join({"@rax %Note: a", "@rax x", "y", "z", "msimage", params}), true},
      {"%Note: must be the whole second word", head + Join({"@rax %Note:x", "msimage", params}),
       true},
  };
  for (const Case& c : cases) {
    HeaderState state;
    // Starting from the opposite value shows that the read writes the flag both ways, clearing it
    // as well as setting it.
    state.planar = !c.planar;
    TestRecord record;
    ASSERT_EQ(ReadHeader(record, c.text, state), 1) << c.name;
    EXPECT_EQ(state.planar, c.planar) << c.name;
  }
  // The ImageData route leaves the flag as it was.
  HeaderState state;
  state.planar = true;
  TestRecord record;
  ASSERT_EQ(ReadHeader(record, ImageDataText("8 8 8 4 2834646 2834646", "0 0 8 8"), state), 1);
  EXPECT_TRUE(state.planar);
}

TEST(HeaderScan, SuccessKeepsTheErrorCodeFailureKeepsTheFields) {
  TestRecord record;
  HeaderState state;
  // An arbitrary code that the reader would not produce by itself here, so finding it again shows
  // that a good read leaves the field alone.
  record->errorCode = 42;
  ASSERT_EQ(ReadHeader(record, BmpText("300 300 8 1 0 0 254000 -254000"), state), 1);
  EXPECT_EQ(record->errorCode, 42u);
  const Placement before = PlacementOf(state);
  const uint8_t* palette = record->palette;
  // Version 6 is refused before anything is stored: the width stays 300 and not 5, and the palette
  // pointer is still the one from the first read, neither freed nor replaced.
  EXPECT_EQ(ReadHeader(record, BmpText("5 5 8 1 0 0 254000 -254000", "0 0 74 74", "6"), state), 0);
  EXPECT_EQ(record->errorCode, 6u);
  EXPECT_EQ(record->width, 300);
  EXPECT_EQ(record->palette, palette);
  EXPECT_EQ(PlacementOf(state), before);
}

TEST(HeaderScan, ByHandleAndThroughTheThumbnailFallback) {
  const TempFolder folder;
  const TestFile file = folder.Write("file.eps", BmpText("20 10 8 3 0 0 254000 -254000"));
  const HostHandle handle(file);
  TestRecord record;
  record->fileHandle = handle.get();
  record->fileSize = file.Size();
  // The file is plain PostScript with no preview section, so the thumbnail request has to fall
  // back to the ordinary header.
  record->flags = flagThumbnail;
  EXPECT_EQ(FilterEntry(MsgReadHeader, record.get()), 1);
  EXPECT_EQ(record->width, 20);
  EXPECT_EQ(record->bitsPerPixel, 24);
  // The handle belongs to the host, so the filter may read through it but must leave it open.
  EXPECT_TRUE(handle.IsOpen());
}

TEST(HeaderScan, DosEpsIsReadFromItsPostScriptSection) {
  const std::string postScript = BmpText("7 3 8 1 0 0 254000 -254000");
  // The preview names the creator with version 3.0, so a scan that began at the start of the file
  // would meet that first and fail. The zero byte is added as a string of its own because a
  // literal would end at it when joined.
  const std::string preview =
      "II*" + std::string(1, '\0') + " preview bytes naming Tavro MOSAIC-WERK 3.0";
  // The preview starts at 30, right after the header, and the PostScript follows it at 30 plus the
  // preview's size. The offsets have to match the order in which the parts are joined.
  const std::string file = DosEpsHeader(30 + static_cast<uint32_t>(preview.size()),
                                        static_cast<uint32_t>(postScript.size()), 0, 0, 30,
                                        static_cast<uint32_t>(preview.size())) +
                           preview + postScript;
  TestRecord record;
  ASSERT_EQ(ReadHeader(record, file), 1);
  EXPECT_EQ(record->width, 7);
}

TEST(HeaderScan, MissingFileFailsWithoutThrowing) {
  TestRecord record;
  record.UseName(u"/no/such/dir/meps.eps", 100);
  EXPECT_EQ(FilterEntry(MsgReadHeader, record.get()), 0);
  EXPECT_EQ(record->errorCode, static_cast<uint32_t>(errorUnreadable));
  // A record with neither a name nor a handle also returns 0, but with a different code from a
  // file that cannot be opened.
  TestRecord noFile;
  EXPECT_EQ(FilterEntry(MsgReadHeader, noFile.get()), 0);
  EXPECT_EQ(noFile->errorCode, static_cast<uint32_t>(errorNotMosaicWerk));
}
