// The WMF filter over metafiles built here: a placeable header or none, a
// window or none, and one META_STRETCHDIB record that draws a 2 x 2 DIB over
// the whole picture.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "testing/records.h"
#include "vmxflt/tests/test_support.h"

namespace {

class Writer {
 public:
  void Word(uint32_t value) {
    m_bytes += static_cast<char>(value & 0xFF);
    m_bytes += static_cast<char>((value >> 8) & 0xFF);
  }
  void DoubleWord(uint32_t value) {
    Word(value & 0xFFFF);
    Word(value >> 16);
  }
  void Append(const std::string& bytes) { m_bytes += bytes; }
  const std::string& Bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
};

struct Box {
  int16_t left, top, right, bottom;
};

// The header a DIB claims to have.
struct DibClaim {
  uint32_t headerBytes = 40;
  uint32_t width = 2;
  uint32_t height = 2;
  uint32_t colours = 0;  // the colour table's entries
};

// Red, green over blue, white: as a bottom-up 24-bit DIB, rows padded to
// four bytes.
std::string Dib(DibClaim claim = {}) {
  Writer dib;
  for (const uint32_t field : {claim.headerBytes, claim.width, claim.height}) dib.DoubleWord(field);
  dib.Word(1);   // planes
  dib.Word(24);  // bits per pixel
  for (const uint32_t field : {0u, 16u, 0u, 0u, claim.colours, 0u}) dib.DoubleWord(field);
  dib.Append(std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8));  // blue, white (BGR)
  dib.Append(std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8));  // red, green
  return dib.Bytes();
}

// META_HEADER and the records: the window set to width x height when asked
// for, one STRETCHDIB drawing the DIB over width x height, META_EOF.
std::string PlainMetafile(uint32_t width, uint32_t height, bool window = true, DibClaim dib = {}) {
  Writer records;
  const auto record = [&](uint32_t function, std::initializer_list<uint32_t> words,
                          const std::string& tail = {}) {
    records.DoubleWord(static_cast<uint32_t>(3 + words.size() + tail.size() / 2));
    records.Word(function);
    for (const uint32_t word : words) records.Word(word);
    records.Append(tail);
  };
  if (window) {
    record(0x020B, {0, 0});                             // META_SETWINDOWORG y, x
    record(0x020C, {height & 0xFFFF, width & 0xFFFF});  // META_SETWINDOWEXT y, x
  }
  // META_STRETCHDIB: SRCCOPY, DIB_RGB_COLORS, source 2 x 2 at 0, 0, the
  // destination's height, width, y and x.
  record(0x0F43, {0x0020, 0x00CC, 0, 2, 2, 0, 0, height & 0xFFFF, width & 0xFFFF, 0, 0}, Dib(dib));
  record(0x0000, {});  // META_EOF

  // Memory metafile, 9 words, version 3, size in words, no objects, the
  // largest record in words, no parameters.
  Writer file;
  const auto words = static_cast<uint32_t>((18 + records.Bytes().size()) / 2);
  file.Word(1);
  file.Word(9);
  file.Word(0x0300);
  file.DoubleWord(words);
  file.Word(0);
  file.DoubleWord(static_cast<uint32_t>(14 + Dib().size() / 2));
  file.Word(0);
  file.Append(records.Bytes());
  return file.Bytes();
}

std::string Metafile(Box box, uint16_t unitsPerInch) {
  Writer file;
  const auto word = [](int16_t edge) { return uint32_t{static_cast<uint16_t>(edge)}; };
  // The key, a handle word, the box, units per inch, a reserved double word.
  const uint32_t placeable[10] = {
      0xCDD7,       0x9AC6, 0, word(box.left), word(box.top), word(box.right), word(box.bottom),
      unitsPerInch, 0,      0};
  uint32_t checksum = 0;
  for (const uint32_t value : placeable) {
    file.Word(value);
    checksum ^= value;
  }
  file.Word(checksum);
  file.Append(PlainMetafile(static_cast<uint16_t>(box.right - box.left),
                            static_cast<uint16_t>(box.bottom - box.top)));
  return file.Bytes();
}

struct SizeCase {
  Box box;
  uint16_t unitsPerInch;
  int32_t width;
  int32_t height;
};

TEST(WmfFilter, SizesThePictureAt96PixelsPerInch) {
  const SizeCase cases[] = {
      {{0, 0, 960, 480}, 1440, 64, 32},    // twips
      {{100, 50, 200, 100}, 96, 100, 50},  // one unit a pixel, away from the origin
      {{960, 480, 0, 0}, 1440, 64, 32},    // corners the other way round
      {{0, 0, 1000, 1010}, 1440, 67, 67},  // 66.67 and 67.33 round to the nearest
  };
  for (const SizeCase& c : cases) {
    const TempFolder folder;
    const std::filesystem::path file = folder / "file.wmf";
    WriteFile(file, Metafile(c.box, c.unitsPerInch));
    const RecordPtr sub = SubRecordFor(file, vmxFilterWmf);
    ASSERT_NE(FMReadHeaderCB(sub.get()), 0) << c.box.right;
    EXPECT_EQ(sub->cropRect.left, 0);
    EXPECT_EQ(sub->cropRect.top, 0);
    EXPECT_EQ(sub->cropRect.right, c.width);
    EXPECT_EQ(sub->cropRect.bottom, c.height);
    EXPECT_EQ(sub->width, c.width);
    EXPECT_EQ(sub->height, c.height);
    EXPECT_EQ(sub->bitsPerPixel, 24);
    EXPECT_EQ(sub->xResolution, 3779528);
    EXPECT_EQ(sub->paletteSize, 0u);
    EXPECT_EQ(FMEndImportCB(sub.get()), 1);
  }
}

// The size of a plain metafile: its window, one logical unit a pixel.
TEST(WmfFilter, SizesAPlainMetafileByItsWindow) {
  const struct {
    uint32_t width, height;  // the window's extent, 16-bit
    int32_t expectedWidth, expectedHeight;
  } cases[] = {
      {64, 32, 64, 32},
      {0x10000 - 64, 32, 64, 32},  // a window whose x axis runs leftward
      {1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    const TempFolder folder;
    const std::filesystem::path file = folder / "file.wmf";
    WriteFile(file, PlainMetafile(c.width, c.height));
    const RecordPtr sub = SubRecordFor(file, vmxFilterWmf);
    ASSERT_NE(FMReadHeaderCB(sub.get()), 0) << c.width;
    EXPECT_EQ(sub->width, c.expectedWidth);
    EXPECT_EQ(sub->height, c.expectedHeight);
    EXPECT_EQ(sub->cropRect.right, c.expectedWidth);
    EXPECT_EQ(sub->cropRect.bottom, c.expectedHeight);
    EXPECT_EQ(sub->xResolution, 3779528);
    EXPECT_EQ(FMEndImportCB(sub.get()), 1);
  }
}

TEST(WmfFilter, NeedsASize) {
  const std::string placeable = Metafile({0, 0, 960, 480}, 1440);
  const std::string plain = PlainMetafile(64, 32);
  const std::string cases[] = {
      PlainMetafile(64, 32, false),  // no window, and no document to ask
      PlainMetafile(0, 32),          // a window without width, the same
      placeable.substr(0, 14) + std::string(2, '\0') + placeable.substr(16),  // no units per inch
      Metafile({0, 0, 0, 480}, 1440),                                         // no width
      placeable.substr(0, 21),                                                // cut short
      plain.substr(0, 2) + '\x0A' + plain.substr(3),  // a header of 10 words
      plain.substr(0, 17),                            // a header cut short
      // A window record that would reach past the end of the file.
      plain.substr(0, 18) + std::string("\x05\x00\x00\x00\x0C\x02\x20\x00", 8),
  };
  for (const std::string& bytes : cases) {
    const TempFolder folder;
    const std::filesystem::path file = folder / "file.wmf";
    WriteFile(file, bytes);
    const RecordPtr sub = SubRecordFor(file, vmxFilterWmf);
    EXPECT_EQ(FMReadHeaderCB(sub.get()), 0) << bytes.size();
    EXPECT_EQ(FMImportClipCB(sub.get()), 0) << bytes.size();
    EXPECT_EQ(sub->importResult, 0u);
  }
}

// Red, green over blue, white, at whatever size the DIB was stretched to.
void ExpectQuadrants(const VMXBITMAP& bitmap) {
  // libwmf stretches the DIB with interpolation, so even its corners blend a
  // little with their neighbours; a swapped channel or row order would not.
  const auto within = [&](int x, int y, std::array<int, 3> colour) {
    const uint8_t* p = bitmap.pixels + y * bitmap.rowBytes + x * 3;
    for (std::size_t channel = 0; channel < 3; ++channel) {
      if (std::abs(p[channel] - colour[channel]) > 16) return false;
    }
    return true;
  };
  const int right = bitmap.width - 1;
  const int bottom = bitmap.height - 1;
  EXPECT_TRUE(within(0, 0, {255, 0, 0}));
  EXPECT_TRUE(within(right, 0, {0, 255, 0}));
  EXPECT_TRUE(within(0, bottom, {0, 0, 255}));
  EXPECT_TRUE(within(right, bottom, {255, 255, 255}));
}

TEST(WmfFilter, RendersThePictureAtItsHeaderSize) {
  const TempFolder folder;
  const std::filesystem::path file = folder / "file.wmf";
  WriteFile(file, Metafile({0, 0, 960, 480}, 1440));
  const RecordPtr sub = SubRecordFor(file, vmxFilterWmf);
  ASSERT_NE(FMImportClipCB(sub.get()), 0);
  const ImportedBitmap bitmap = TakeImportResult(*sub);
  ASSERT_EQ(bitmap->width, 64);
  ASSERT_EQ(bitmap->height, 32);
  ASSERT_EQ(bitmap->channels, 3);
  ASSERT_EQ(bitmap->rowBytes, 192);
  ExpectQuadrants(*bitmap);
  EXPECT_EQ(FMEndImportCB(sub.get()), 1);
}

// libwmf would read the first three for ever, and allocate the others as
// they claim: pixels, or a colour table of 2^32 - 1 entries.
TEST(WmfFilter, RefusesBitmapsLibwmfCannotReadSafely) {
  const DibClaim claims[] = {{0, 2, 2},
                             {16, 2, 2},
                             {39, 2, 2},
                             {40, 3, 2},
                             {40, 1u << 15, 1u << 15},
                             {40, 2, 2, 0xFFFFFFFF},
                             {40, 2, 2, 1}};
  for (const DibClaim& claim : claims) {
    SCOPED_TRACE(testing::Message() << claim.headerBytes << " " << claim.width << " x "
                                    << claim.height << ", " << claim.colours << " colours");
    const TempFolder folder;
    const std::filesystem::path file = folder / "file.wmf";
    WriteFile(file, PlainMetafile(40, 30, true, claim));
    const RecordPtr sub = SubRecordFor(file, vmxFilterWmf);
    EXPECT_EQ(FMImportClipCB(sub.get()), 0);
    EXPECT_EQ(FMEndImportCB(sub.get()), 1);
  }
}

TEST(WmfFilter, RendersAPlainMetafileAtItsWindowSize) {
  const std::string memory = PlainMetafile(40, 30);
  const std::string withoutEnd = memory.substr(0, memory.size() - 6);
  const struct {
    const char* name;
    std::string bytes;
    bool drawn;
  } cases[] = {
      {"in memory", memory, true},
      {"as written to disk", '\x02' + memory.substr(1), true},
      {"a size in words that the records do not fill",
       memory.substr(0, 6) + std::string("\xFF\xFF", 2) + memory.substr(8), true},
      // libwmf would allocate a record buffer of that size.
      {"a largest record claimed far larger than the file",
       memory.substr(0, 12) + std::string("\xFF\xFF\xFF\x7F", 4) + memory.substr(16), true},
      {"no end record", withoutEnd, false},
      {"a last record that would reach past the end",
       withoutEnd + std::string("\x40\x00\x00\x00\x01\x01", 6), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    const std::filesystem::path file = folder / "file.wmf";
    WriteFile(file, c.bytes);
    const RecordPtr sub = SubRecordFor(file, vmxFilterWmf);
    if (!c.drawn) {
      EXPECT_EQ(FMImportClipCB(sub.get()), 0);
      continue;
    }
    ASSERT_NE(FMImportClipCB(sub.get()), 0);
    const ImportedBitmap bitmap = TakeImportResult(*sub);
    ASSERT_EQ(bitmap->width, 40);
    ASSERT_EQ(bitmap->height, 30);
    ExpectQuadrants(*bitmap);
  }
}

// The PostScript after the binary header and the bytes before it; no
// preview of its own.
std::string DosEps(const std::string& postScript, const std::string& before = "") {
  Writer header;
  header.Append("\xC5\xD0\xD3\xC6");
  const auto start = static_cast<uint32_t>(30 + before.size());
  for (const uint32_t field : {start, static_cast<uint32_t>(postScript.size()), 0u, 0u, 0u, 0u}) {
    header.DoubleWord(field);
  }
  header.Word(0xFFFF);
  return header.Bytes() + before + postScript;
}

struct DocumentCase {
  const char* name;
  std::string eps;  // the parent's file
  bool byHandle;    // else by name
  int32_t width;    // 0: no size
  int32_t height;
};

// A plain metafile without a window takes the size of its document, the
// EPS file the record's parent names, at 96 pixels per inch.
TEST(WmfFilter, SizesAPlainMetafileWithoutAWindowByItsDocument) {
  const std::string head = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%Creator: a test\r\n";
  const DocumentCase cases[] = {
      {"by name", head + "%%BoundingBox: 0 0 72 36\r\n", false, 96, 48},
      {"by handle", head + "%%BoundingBox: 0 0 72 36\r\n", true, 96, 48},
      {"a DOS EPS file, away from the origin", DosEps(head + "%%BoundingBox: 10 20 64 47\n"), true,
       72, 36},
      // Where the header puts it, though without a preview the filter would
      // read the file from its first byte.
      {"a DOS EPS file's PostScript section",
       DosEps(head + "%%BoundingBox: 0 0 72 36\n", "\n%%BoundingBox: 0 0 9 9\n"), true, 96, 48},
      // The header's fields read as zero where the file ends, as the filter
      // reads them: its PostScript lies where bytes 4 to 7 say, past the end.
      {"a DOS EPS header cut short", "\xC5\xD0\xD3\xC6\n%%BoundingBox: 0 0 9 9\n", false, 0, 0},
      {"the box at the end", head + "%%BoundingBox: (atend)\n%%EOF\n%%BoundingBox: 0 0 9 30\n",
       false, 12, 40},
      {"rounded to the nearest pixel", head + "%%BoundingBox: 0 0 10.3 10.9\n", false, 14, 15},
      {"only a comment at the start of a line", head + "% %%BoundingBox: 0 0 72 36\n", false, 0, 0},
      {"no box", head + "%%EndComments\n", false, 0, 0},
      {"no width", head + "%%BoundingBox: 5 0 5 36\n", false, 0, 0},
      {"too wide for a bitmap", head + "%%BoundingBox: 0 0 1e300 36\n", false, 0, 0},
      {"three numbers", head + "%%BoundingBox: 0 0 72\n", false, 0, 0},
  };
  const TempFolder previewFolder;
  const std::filesystem::path preview = previewFolder / "preview.wmf";
  WriteFile(preview, PlainMetafile(40, 30, false));
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder epsFolder;
    const TestFile eps = epsFolder.Write("eps.eps", c.eps);
    const HostHandle handle(eps);
    const RecordPtr parent(FMCreateFltClipData());
    if (c.byHandle) {
      parent->fileHandle = handle.get();
    } else {
      FLTCLIPDATA_SetFileName(parent.get(), eps.Path16().c_str());
    }
    const RecordPtr sub(FMCreateNewFltClipData(parent.get()));
    FLTCLIPDATA_SetFileName(sub.get(), preview.u16string().c_str());
    sub->filterId = vmxFilterWmf;
    if (c.width == 0) {
      EXPECT_EQ(FMReadHeaderCB(sub.get()), 0);
      EXPECT_EQ(FMImportClipCB(sub.get()), 0);
    } else {
      EXPECT_NE(FMReadHeaderCB(sub.get()), 0);
      EXPECT_EQ(sub->width, c.width);
      EXPECT_EQ(sub->height, c.height);
      EXPECT_NE(FMImportClipCB(sub.get()), 0);
      const ImportedBitmap bitmap = TakeImportResult(*sub);
      ASSERT_NE(bitmap, nullptr);
      EXPECT_EQ(bitmap->width, c.width);
      EXPECT_EQ(bitmap->height, c.height);
      // The drawing fills the picture, whatever the document's size. libwmf
      // blends a corner with 1 / side of its neighbour's colour, too much
      // for the bound in the smaller pictures.
      if (c.width >= 16 && c.height >= 16) ExpectQuadrants(*bitmap);
    }
  }
}

}  // namespace
