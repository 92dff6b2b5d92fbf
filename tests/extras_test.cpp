// The duotone block and the clipping path, as the extras block attached by
// an import through the entry point.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/records.h"
#include "tests/import_fixture.h"

namespace {

// A 2 x 3 grey image on the ImageData route whose header read sets the
// placement to origin (100, 200) and extents 200 x 100 points; extras lines
// stand between the bounding box and the image.
std::string ExtrasFile(const std::vector<std::string>& extras, const std::string& eol = "\r\n") {
  std::vector<std::string> lines = {"%!PS-Adobe-3.0 EPSF-3.0", "%%Creator: Tavro MOSAIC-WERK 7.0",
                                    "%%BoundingBox: 101 199 301 299"};
  // The extras come before the image lines because the searches for them run through the text from
  // the top. The closing line is the image itself, six bytes for 2 x 3 pixels.
  lines.insert(lines.end(), extras.begin(), extras.end());
  for (const char* line :
       {"%ImageData: 2 3 8 1 28633 28633", "%%BeginBinary: 1", "x", "000102030405"}) {
    lines.push_back(line);
  }
  std::string text;
  for (const std::string& line : lines) text += line + eol;
  return text;
}

uint32_t Le32(const uint8_t* at) {
  // Each byte is widened before the shift, since a promoted int would overflow for a high byte
  // shifted by 24. Reading byte by byte also works at unaligned offsets, which the chunks can
  // have.
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// The fields that the tests compare, read from a 16-byte path record. PathRecords takes the four
// flags from bytes 2 to 5 and the coordinates from bytes 8 and 12.
struct Record {
  uint8_t node, close, lowerCase, type;
  int32_t x, y;
  bool operator==(const Record&) const = default;
};

// Lets a failed comparison print readable records. The casts are needed because a uint8_t would be
// printed as a character.
std::ostream& operator<<(std::ostream& out, const Record& r) {
  return out << "{" << int{r.node} << int{r.close} << int{r.lowerCase} << int{r.type} << " " << r.x
             << ", " << r.y << "}";
}

// What an import attached, taken apart.
struct Extras {
  bool attached = false;
  uint32_t blockSize = 0;
  // A copy of the block including its 8-byte header, so it outlives the release of the original.
  std::vector<uint8_t> block;
  std::vector<uint8_t> duotone;  // the whole "toud" chunk
  std::vector<uint8_t> path;     // the whole "htap" chunk
  std::vector<int32_t> rowIndices;

  std::vector<Record> PathRecords() const {
    std::vector<Record> records;
    // The chunk has 28 bytes of fixed fields, 16 of caption, the count at 44 and one more field at
    // 48, so the records start at 52. The chunk must be present, so tests check that path is not
    // empty before relying on the count.
    const uint32_t count = Le32(&path[28 + 16]);
    for (uint32_t k = 0; k < count; ++k) {
      const uint8_t* at = &path[28 + 16 + 8 + 16 * k];
      records.push_back({at[2], at[3], at[4], at[5], static_cast<int32_t>(Le32(at + 8)),
                         static_cast<int32_t>(Le32(at + 12))});
    }
    return records;
  }
};

Extras ImportExtras(const std::string& text, uint32_t flags = 0, RECT cropRect = {0, 0, 0, 0}) {
  const TempFolder folder;
  const TestFile file = folder.Write("file.eps", text);
  TestRecord record;
  record.UseName(file);
  Extras extras;
  EXPECT_EQ(FilterEntry(MsgReadHeader, record.get()), 1);
  RowCollector host;
  host.Attach(*record);
  // Flags and crop are set between the two messages, so the header is read without them and they
  // act on the import.
  record->flags = flags;
  record->cropRect = cropRect;
  EXPECT_EQ(FilterEntry(MsgImport, record.get()), 1);
  for (const DeliveredRow& row : host.rows) extras.rowIndices.push_back(row.index);
  if (record->extras == nullptr) return extras;
  extras.attached = true;
  extras.blockSize = Le32(record->extras);
  // The first field is the size of the whole block, itself included, and so says how much to copy.
  // This has to happen before MsgRelease, after which the pointer is expected to be null.
  extras.block.assign(record->extras, record->extras + extras.blockSize);
  EXPECT_EQ(Le32(record->extras + 4), 1u);
  for (std::size_t at = 8; at < extras.block.size();) {
    // A chunk's size field leaves out its own 8 bytes of size and tag. Three duotone bytes make a
    // chunk of 11, so the next one starts at 8 + 11 = 19.
    const std::size_t size = Le32(&extras.block[at]) + 8;
    // The tag decides where the copy goes: "toud" to the duotone, anything else to the path, whose
    // own tag the tests check separately.
    const std::string tag(extras.block.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                          extras.block.begin() + static_cast<std::ptrdiff_t>(at) + 8);
    std::vector<uint8_t> chunk(extras.block.begin() + static_cast<std::ptrdiff_t>(at),
                               extras.block.begin() + static_cast<std::ptrdiff_t>(at + size));
    (tag == "toud" ? extras.duotone : extras.path) = chunk;
    at += size;
  }
  EXPECT_EQ(FilterEntry(MsgRelease, record.get()), 1);
  EXPECT_EQ(record->extras, nullptr);
  return extras;
}

const std::vector<int32_t> kAscending = {0, 1, 2};
const std::vector<int32_t> kReversed = {2, 1, 0};

const std::vector<std::string> kSquarePath = {
    "%SetClippingRegion 3 points", "gsave", "newpath", "100 200 m", "300 200 l", "300 300 L", "@c"};
// Coordinates are millionths of the placement's extents, measured from its origin: x = 300 gives
// (300 - 100) / 200 = 1, stored as 1000000. Closing marks both the subpath's move and its last
// record, and clears the node flag of the last one.
const std::vector<Record> kSquareRecords = {
    {1, 1, 0, 0, 0, 0}, {1, 0, 1, 1, 1000000, 0}, {0, 1, 0, 1, 1000000, 1000000}};

// The first list is taken by value, so shared lists such as kSquarePath stay unchanged.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(Duotone, ElevenByteChunkReversesTheRows) {
  // Percent signs and blanks between the digits are skipped, the digits may be of either case, and
  // the data may run over several lines.
  const Extras extras = ImportExtras(ExtrasFile({"% MosaicWerkBegin 3", "%0a 1B", "%ff"}));
  ASSERT_TRUE(extras.attached);
  EXPECT_EQ(extras.blockSize, 19u);
  EXPECT_EQ(extras.duotone, Bytes({3, 0, 0, 0, 0x74, 0x6F, 0x75, 0x64, 0x0A, 0x1B, 0xFF}));
  EXPECT_TRUE(extras.path.empty());
  // A duotone chunk also turns round the order in which the rows are delivered. The cases below,
  // which yield no chunk, keep it ascending.
  EXPECT_EQ(extras.rowIndices, kReversed);
}

TEST(Duotone, NoChunkCases) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool pathFound;
  };
  // A count that is zero, negative or absent leaves the search for the path to carry on after the
  // keyword line. A count too large for the data or for 32 bits ends with no path either, even
  // where one stands in the file.
  const Case cases[] = {
      {"count 0: the path search starts after the keyword line",
       Concat({"%MosaicWerkBegin 0"}, kSquarePath), true},
      {"count -5", Concat({"%MosaicWerkBegin -5 bytes"}, kSquarePath), true},
      {"no count", Concat({"%MosaicWerkBegin"}, kSquarePath), true},
      {"data cut short: the search then finds nothing, not even an earlier path",
       Concat(kSquarePath, {"%MosaicWerkBegin 999999", "%0A1B"}), false},
      {"a count beyond 32 bits", Concat({"%MosaicWerkBegin 4294967295"}, kSquarePath), false},
  };
  for (const Case& c : cases) {
    const Extras extras = ImportExtras(ExtrasFile(c.lines));
    EXPECT_TRUE(extras.duotone.empty()) << c.name;
    EXPECT_EQ(extras.path.empty(), !c.pathFound) << c.name;
    EXPECT_EQ(extras.attached, c.pathFound) << c.name;
    EXPECT_EQ(extras.rowIndices, kAscending) << c.name;
  }
}

TEST(Duotone, OnlyTheFirstBlockIsRead) {
  const Extras extras =
      ImportExtras(ExtrasFile({"%MosaicWerkBegin 1", "%01", "%MosaicWerkBegin 2", "%0203"}));
  // The count comes first, low byte first, then the tag and the single data byte. Nothing of the
  // second block is added.
  EXPECT_EQ(extras.duotone, Bytes({1, 0, 0, 0, 0x74, 0x6F, 0x75, 0x64, 0x01}));
}

TEST(ClippingPath, SquareWithCaptionAndHeader) {
  const Extras extras = ImportExtras(ExtrasFile(kSquarePath));
  ASSERT_TRUE(extras.attached);
  ASSERT_EQ(extras.path.size(), 100u);  // 16 x 3 + 36 + 16 for "Clipping Path"
  // The 100 bytes of the chunk plus the block's own header of 8.
  EXPECT_EQ(extras.blockSize, 108u);
  EXPECT_EQ(Le32(&extras.path[0]), 92u);
  EXPECT_EQ(std::string(extras.path.begin() + 4, extras.path.begin() + 8), "htap");
  EXPECT_EQ(Le32(&extras.path[8]), 2304u);
  EXPECT_EQ(Le32(&extras.path[12]), 1u);
  EXPECT_EQ(Le32(&extras.path[16]), 1u);
  EXPECT_EQ(Le32(&extras.path[24]), 1u);
  // The caption has 13 letters and a terminator, filled up to 16 bytes, which puts the record
  // count at 28 + 16 = 44.
  EXPECT_STREQ(reinterpret_cast<const char*>(&extras.path[28]), "Clipping Path");
  EXPECT_EQ(Le32(&extras.path[44]), 3u);
  EXPECT_EQ(Le32(&extras.path[48]), 1u);
  EXPECT_EQ(extras.PathRecords(), kSquareRecords);
}

TEST(ClippingPath, OperatorsClosingAndCounts) {
  struct Case {
    const char* name;
    std::vector<std::string> operators;
    // Counts records, not operators: a curve takes three, two control points of type 3 and an end
    // point of type 2. Reading stops once the count is reached, so a closing after that has no
    // effect.
    int32_t count;
    std::vector<Record> records;
  };
  // A letter's case shows in the third flag of lines and of a curve's end point, while control
  // points have it set either way. Coordinates outside the placement are kept, not clamped: x =
  // -100 gives (-100 - 100) / 200 = -1, or -1000000.
  const Case cases[] = {
      {"upper-case curve",
       {"150 250 200 300 250 250 C"},
       3,
       {{0, 0, 1, 3, 250000, 500000}, {0, 0, 1, 3, 500000, 1000000}, {1, 0, 0, 2, 750000, 500000}}},
      {"lower-case curve",
       {"150 250 200 300 250 250 c"},
       3,
       {{0, 0, 1, 3, 250000, 500000}, {0, 0, 1, 3, 500000, 1000000}, {1, 0, 1, 2, 750000, 500000}}},
      {"closing right after a move", {"100 200 m", "@c"}, 1, {{0, 1, 0, 0, 0, 0}}},
      {"closing without a move: only the last record changes",
       {"300 200 l", "@c", "100 200 m"},
       2,
       {{0, 1, 1, 1, 1000000, 0}, {1, 0, 0, 0, 0, 0}}},
      {"a second move replaces the first",
       {"100 200 m", "300 200 m", "300 300 l", "@c"},
       3,
       {{1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 1000000, 0}, {0, 1, 1, 1, 1000000, 1000000}}},
      {"a count of 2 stops after two records",
       {"100 200 m", "300 200 l", "300 300 L", "@c"},
       2,
       {{1, 0, 0, 0, 0, 0}, {1, 0, 1, 1, 1000000, 0}}},
      {"numbers with fractions and signs", {"-100 +250.5 m"}, 1, {{1, 0, 0, 0, -1000000, 505000}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {"%SetClippingRegion " + std::to_string(c.count) + " points",
                                      "gsave", "newpath"};
    lines.insert(lines.end(), c.operators.begin(), c.operators.end());
    const Extras extras = ImportExtras(ExtrasFile(lines));
    ASSERT_FALSE(extras.path.empty()) << c.name;
    EXPECT_EQ(extras.PathRecords(), c.records) << c.name;
  }
}

TEST(ClippingPath, PathsThatGiveNoChunk) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
  };
  // Two points are announced, so both operators have to be readable. With one of them missing, the
  // next line in the file is the %ImageData comment that ExtrasFile adds, and a curve after the
  // move needs three records where one is left.
  const std::vector<std::string> head = {"%SetClippingRegion 2 points", "gsave", "newpath"};
  // A single bad line costs the whole path, not just its own record. The count of 2000000000 fits
  // in 32 bits itself, but at 16 bytes a record the chunk would need 32000000000 bytes.
  const Case cases[] = {
      {"upper-case M", Concat(head, {"100 200 M", "300 200 l"})},
      {"a blank after the letter", Concat(head, {"100 200 m ", "300 200 l"})},
      {"a number missing", Concat(head, {"100 m", "300 200 l"})},
      {"a curve that does not fit the count", Concat(head, {"100 200 m", "1 2 3 4 5 6 c"})},
      {"an empty line", Concat(head, {"100 200 m", ""})},
      {"the data ends first", Concat(head, {"100 200 m"})},
      {"count 0", {"%SetClippingRegion 0 points", "a", "b", "100 200 m"}},
      {"negative count", {"%SetClippingRegion -3 points", "a", "b", "100 200 m"}},
      {"no count", {"%SetClippingRegion", "a", "b", "100 200 m"}},
      {"a count beyond 32 bits", {"%SetClippingRegion 2000000000 points", "a", "b", "1 2 m"}},
      {"a duotone block after the path hides it",
       Concat(kSquarePath, {"%MosaicWerkBegin 1", "%01"})},
  };
  for (const Case& c : cases) {
    // The last case reads as data ending, hence its own image lines last.
    const Extras extras = ImportExtras(ExtrasFile(c.lines));
    EXPECT_TRUE(extras.path.empty()) << c.name;
  }
}

TEST(ClippingPath, RoundingWithAnExtentOfThreePoints) {
  // Bounding box 101 199 104 299 and a bitmap one point wide: origin
  // (100, 200), extents 3 x 100.
  std::string text = ExtrasFile(
      {"%SetClippingRegion 4 points", "a", "b", "101 200 l", "102 200 l", "98 200 l", "99 200 l"});
  // Both replacements happen after the text is built, and the resolution goes with the box so that
  // the horizontal extent comes out as three points.
  text.replace(text.find("101 199 301 299"), 15, "101 199 104 299");
  text.replace(text.find("28633 28633"), 11, "2834646 28633");
  const Extras extras = ImportExtras(text);
  ASSERT_FALSE(extras.path.empty());
  std::vector<int32_t> xs;
  for (const Record& r : extras.PathRecords()) xs.push_back(r.x);
  // Rounded to the nearest, also below zero: (102 - 100) / 3 gives 666667 and (98 - 100) / 3 gives
  // -666667, where cutting off the fraction would give 666666.
  EXPECT_EQ(xs, (std::vector<int32_t>{333333, 666667, -666667, -333333}));
}

TEST(ClippingPath, SameRecordsWhateverTheLineEnds) {
  const Extras crLf = ImportExtras(ExtrasFile(kSquarePath, "\r\n"));
  const Extras cr = ImportExtras(ExtrasFile(kSquarePath, "\r"));
  EXPECT_EQ(crLf.PathRecords(), kSquareRecords);
  EXPECT_EQ(cr.PathRecords(), kSquareRecords);
}

TEST(ExtrasBlock, BothChunksBackToBackUnaligned) {
  const Extras extras =
      ImportExtras(ExtrasFile(Concat({"%MosaicWerkBegin 3", "%0a1bff"}, kSquarePath)));
  EXPECT_EQ(extras.blockSize, 8u + 11u + 100u);
  EXPECT_EQ(Le32(&extras.block[8]), 3u);
  // The path chunk follows the 11 duotone bytes directly, at offset 19. No padding brings it to a
  // multiple of four, so a reader must not assume alignment.
  EXPECT_EQ(std::string(extras.block.begin() + 19 + 4, extras.block.begin() + 19 + 8), "htap");
  EXPECT_EQ(extras.PathRecords(), kSquareRecords);
  EXPECT_EQ(extras.rowIndices, kReversed);
}

TEST(ExtrasBlock, NoneWithoutChunksAndOnEveryKindOfImport) {
  EXPECT_FALSE(ImportExtras(ExtrasFile({})).attached);
  // A crop changes which pixels are delivered but not the path, whose coordinates still refer to
  // the full placement.
  const Extras cropped = ImportExtras(ExtrasFile(kSquarePath), 0, {0, 0, 1, 1});
  EXPECT_EQ(cropped.PathRecords(), kSquareRecords);
  const Extras resampled = ImportExtras(
      ExtrasFile(Concat({"%MosaicWerkBegin 1", "%01"}, kSquarePath)), flagResample, {0, 0, 1, 1});
  EXPECT_EQ(resampled.duotone.size(), 9u);
  EXPECT_EQ(resampled.PathRecords(), kSquareRecords);
  // Two rows arrive instead of three, and the duotone still reverses them.
  EXPECT_EQ(resampled.rowIndices, (std::vector<int32_t>{1, 0}));
}

TEST(ExtrasBlock, SecondImportReplacesTheFirstBlock) {
  const TempFolder folder;
  const TestFile file = folder.Write("file.eps", ExtrasFile(kSquarePath));
  TestRecord record;
  record.UseName(file);
  // One header read serves both imports, and no release comes between them, so the second one
  // starts with the first block still attached to the record.
  ASSERT_EQ(FilterEntry(MsgReadHeader, record.get()), 1);
  RowCollector host;
  host.Attach(*record);
  ASSERT_EQ(FilterEntry(MsgImport, record.get()), 1);
  ASSERT_EQ(FilterEntry(MsgImport, record.get()), 1);  // the first block must not leak
  EXPECT_NE(record->extras, nullptr);
}

// Each message reads the file for itself: what one import's searches saw
// of a file is gone by the next message, whatever the file holds then.
TEST(ExtrasBlock, EachImportSearchesTheFileAgain) {
  const TempFolder folder;
  TestRecord record;
  const std::string plain = ExtrasFile({});
  const std::string withExtras = ExtrasFile(Concat({"%MosaicWerkBegin 3", "0a1Bff"}, kSquarePath));
  // The same file name and the same record are used in each round. Plain text first and last shows
  // both that the extras are noticed when they appear and that nothing of them remains afterwards.
  for (const std::string* text : {&plain, &withExtras, &plain}) {
    const TestFile file = folder.Write("file.eps", *text);
    record.UseName(file);
    ASSERT_EQ(FilterEntry(MsgReadHeader, record.get()), 1);
    RowCollector host;
    host.Attach(*record);
    ASSERT_EQ(FilterEntry(MsgImport, record.get()), 1);
    // Comparing the addresses tells which round this is, as the loop runs over pointers to the two
    // texts.
    EXPECT_EQ(record->extras != nullptr, text == &withExtras);
    EXPECT_EQ(FilterEntry(MsgRelease, record.get()), 1);
  }
}
