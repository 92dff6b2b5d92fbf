/*
 * Fixes the stream's rules with short literal files: what the header says about previews and the
 * PostScript start, how hex bytes, lines and keywords are read, and where the bytes come from. The
 * text cases build a StreamOver from a string, sometimes with an end of data that differs from the
 * string's length. They check the cursor along with the result, because each read goes on from
 * where the last one stopped. The source cases set up a host record and open the stream on it
 * directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "stream/eps_stream.h"
#include "testing/records.h"
#include "tests/stream_fixture.h"

namespace {

// Stops at the first zero byte, so whatever the buffer holds after the terminator is ignored.
std::string Line(const LineBuffer& line) {
  return std::string(line.data());
}

std::string Repeat(char byte, int32_t count) {
  return std::string(static_cast<std::size_t>(count), byte);
}

}  // namespace

// --- DOS EPS header and preview kind ---------------------------------------

TEST(StreamHeader, PreviewKindAndPostScriptStart) {
  struct Case {
    const char* name;
    std::string bytes;
    PreviewKind kind;
    int32_t postScriptStart;
  };
  // A WMF wins over a TIFF, and a length alone is enough to announce a preview. Without one the
  // start is 0 even when the header says 64. A start of 0x80000000 turns negative as a signed
  // number.
  const Case cases[] = {
      {"plain PostScript", "%!PS-Adobe-3.0 EPSF-3.0\r\n", PreviewNone, 0},
      {"both previews", DosEpsHeader(200, 10, 100, 5, 150, 5), PreviewWmf, 200},
      {"WMF length only", DosEpsHeader(200, 10, 0, 5, 0, 0), PreviewWmf, 200},
      {"TIFF only", DosEpsHeader(300, 10, 0, 0, 100, 5), PreviewTiff, 300},
      {"TIFF length only", DosEpsHeader(300, 10, 0, 0, 0, 5), PreviewTiff, 300},
      {"no preview", DosEpsHeader(64, 10, 0, 0, 0, 0), PreviewNone, 0},
      {"neither magic nor %!", "GIF89a and more than thirty bytes of it...", PreviewNone, 0},
      {"one byte", "%", PreviewNone, 0},
      {"empty", "", PreviewNone, 0},
      {"start of 2^31 and above", DosEpsHeader(0x80000000u, 1, 0, 0, 40, 1), PreviewTiff,
       INT32_MIN},
  };
  for (const Case& c : cases) {
    StreamOver stream(c.bytes);
    EXPECT_EQ(stream->Preview(), c.kind) << c.name;
    EXPECT_EQ(stream->PostScriptStart(), c.postScriptStart) << c.name;
  }
}

TEST(StreamHeader, PlainFileKeepsItsFirstBytes) {
  StreamOver stream("%!PS-Adobe-3.0 EPSF-3.0\r\n%%Creator: x\r\n");
  // Bytes 4 to 7 of the text, "-Ado", read as the psStart field.
  EXPECT_EQ(stream->DosField(kDosPsStart), 0x6F64412D);
}

TEST(StreamHeader, RewindGoesToThePostScriptStart) {
  // The 30 header bytes and the 8 of TIFFDATA put the PostScript text at 38.
  StreamOver stream(DosEpsHeader(38, 8, 0, 0, 30, 8) + "TIFFDATA" + "%!PS\r\n..");
  // Inside the preview, so that the rewind has something to undo.
  stream->SetCursor(35);
  stream->RewindToPostScript();
  EXPECT_EQ(stream->Cursor(), 38);
  ASSERT_TRUE(stream->FindKeyword("%!PS"));
  EXPECT_EQ(stream->Cursor(), 38);
}

TEST(StreamHeader, StartBelowZeroReadsNothing) {
  StreamOver stream(DosEpsHeader(0x80000000u, 1, 0, 0, 40, 1) + "ab\r\n");
  stream->RewindToPostScript();
  EXPECT_LT(stream->Cursor(), 0);
  EXPECT_FALSE(stream->FindKeyword("ab"));
  EXPECT_LT(stream->Cursor(), 0);
  uint8_t byte = 0;
  EXPECT_FALSE(stream->ReadHexByte(byte));
  LineBuffer line;
  line.fill('x');
  // Unlike the other two reads, a line below zero succeeds and is empty; the filling proves that
  // the buffer was written.
  EXPECT_TRUE(stream->ReadLine(line));
  EXPECT_EQ(Line(line), "");
}

// --- ReadHexByte -------------------------------------------------------------

TEST(StreamHex, SkipsEveryNonDigitBeforeAndBetween) {
  const char* const texts[] = {"4a", "4A", " 4a", "4 a", "4\r\na", "\r\n4\ta\r\n", "x4-a!", "4\0a"};
  for (const char* text : texts) {
    // Both sides of the comparison stop at the zero byte and read as "4", which no other entry
    // equals. The three bytes are then rebuilt with an explicit length.
    const std::string bytes = std::string(text) == "4\0a" ? std::string("4\0a", 3) : text;
    StreamOver stream(bytes);
    uint8_t byte = 0;
    EXPECT_TRUE(stream->ReadHexByte(byte)) << text;
    EXPECT_EQ(byte, 0x4A) << text;
  }
}

TEST(StreamHex, MixedCaseDigitPairs) {
  StreamOver stream("aB Ab ff 00 9F");
  const uint8_t expected[] = {0xAB, 0xAB, 0xFF, 0x00, 0x9F};
  for (const uint8_t value : expected) {
    uint8_t byte = 0;
    ASSERT_TRUE(stream->ReadHexByte(byte));
    EXPECT_EQ(byte, value);
  }
  // The five pairs are used up, so the sixth read finds no digit.
  uint8_t byte = 0;
  EXPECT_FALSE(stream->ReadHexByte(byte));
}

TEST(StreamHex, EndAfterTheHighDigitFails) {
  // The 4 is stored as 0x40 before the low digit is looked for; the search then skips the space
  // and the line end and runs out.
  StreamOver stream("4 \r\n");
  uint8_t byte = 0;
  EXPECT_FALSE(stream->ReadHexByte(byte));
  EXPECT_EQ(byte, 0x40);  // the high half stays
  EXPECT_EQ(stream->Cursor(), stream->End());
}

TEST(StreamHex, DigitsAcrossTheWindowBoundary) {
  // The c is the last byte of the first window. The line end takes the next two places and the 3
  // the one after, which leaves the cursor at kWindowSize + 3.
  StreamOver stream(Repeat(' ', kWindowSize - 1) + "c\r\n3");
  uint8_t byte = 0;
  ASSERT_TRUE(stream->ReadHexByte(byte));
  EXPECT_EQ(byte, 0xC3);
  EXPECT_EQ(stream->Cursor(), kWindowSize + 3);
}

TEST(StreamHex, StopsAtTheEndOfDataNotTheFile) {
  // The end of data falls before the 3, so the second read sees only the space.
  StreamOver stream("12 34", 3);
  uint8_t byte = 0;
  EXPECT_TRUE(stream->ReadHexByte(byte));
  EXPECT_FALSE(stream->ReadHexByte(byte));
}

// --- ReadLine ----------------------------------------------------------------

TEST(StreamLine, CrLfLeavesTheCursorOnTheLineFeed) {
  // The carriage return at 3 is consumed and the line feed at 4 is not, so it becomes the first
  // byte of the next line. That line ends with the data at 8.
  StreamOver stream("abc\r\nxyz");
  LineBuffer line;
  ASSERT_TRUE(stream->ReadLine(line));
  EXPECT_EQ(Line(line), "abc");
  EXPECT_EQ(stream->Cursor(), 4);
  ASSERT_TRUE(stream->ReadLine(line));
  EXPECT_EQ(Line(line), "\nxyz");
  EXPECT_EQ(stream->Cursor(), 8);
}

TEST(StreamLine, ByteAtTheCursorIsCopiedEvenWhenCarriageReturn) {
  // The first byte is copied without being tested as a line end. The return at 3 does end the line
  // and leaves the cursor at 4.
  StreamOver stream("\rab\rcd");
  LineBuffer line;
  ASSERT_TRUE(stream->ReadLine(line));
  EXPECT_EQ(Line(line), "\rab");
  EXPECT_EQ(stream->Cursor(), 4);
  ASSERT_TRUE(stream->ReadLine(line));
  EXPECT_EQ(Line(line), "cd");
}

TEST(StreamLine, LineFeedAloneDoesNotEndALine) {
  StreamOver stream("ab\ncd\r");
  LineBuffer line;
  ASSERT_TRUE(stream->ReadLine(line));
  EXPECT_EQ(Line(line), "ab\ncd");
  EXPECT_EQ(stream->Cursor(), 6);
}

TEST(StreamLine, LongLineGivesItsFirst240Bytes) {
  // Reading stops after 240 bytes with the terminator at index 240; the other 60 are left for the
  // next call.
  StreamOver stream(Repeat('x', 300) + "\r\n");
  LineBuffer line;
  ASSERT_TRUE(stream->ReadLine(line));
  EXPECT_EQ(Line(line), Repeat('x', 240));
  EXPECT_EQ(line[240], '\0');
  EXPECT_EQ(stream->Cursor(), 240);
}

TEST(StreamLine, LineOf240BytesEndsAfterItsCarriageReturn) {
  // A full line still consumes the return directly after it, hence 241 and not 240.
  StreamOver stream(Repeat('y', 240) + "\rz");
  LineBuffer line;
  ASSERT_TRUE(stream->ReadLine(line));
  EXPECT_EQ(Line(line), Repeat('y', 240));
  EXPECT_EQ(stream->Cursor(), 241);
}

TEST(StreamLine, CarriageReturnInTheNextWindowEndsTheLine) {
  // The three letters fill the first window to its last byte, and the return is the first byte of
  // the next one.
  StreamOver stream(Repeat('a', kWindowSize - 3) + "xyz\rnext");
  stream->SetCursor(kWindowSize - 3);
  LineBuffer line;
  ASSERT_TRUE(stream->ReadLine(line));
  EXPECT_EQ(Line(line), "xyz");
  EXPECT_EQ(stream->Cursor(), kWindowSize + 1);
  ASSERT_TRUE(stream->ReadLine(line));
  EXPECT_EQ(Line(line), "next");
}

TEST(StreamLine, AtTheEndEmptyBeyondItFails) {
  StreamOver stream("abc");
  LineBuffer line;
  stream->SetCursor(3);
  // The filling tells an empty line that was written from a buffer that was left alone.
  line.fill('q');
  EXPECT_TRUE(stream->ReadLine(line));
  EXPECT_EQ(Line(line), "");
  // One past the end fails, whereas the end itself gives an empty line.
  stream->SetCursor(4);
  line.fill('q');
  EXPECT_FALSE(stream->ReadLine(line));
  EXPECT_EQ(line[0], 'q');  // untouched
}

TEST(StreamLine, StopsAtTheEndOfData) {
  StreamOver stream("abcdef", 4);
  LineBuffer line;
  ASSERT_TRUE(stream->ReadLine(line));
  EXPECT_EQ(Line(line), "abcd");
  EXPECT_EQ(stream->Cursor(), 4);
}

// --- FindKeyword -------------------------------------------------------------

TEST(StreamKeyword, BrokenPartialMatchIsNotRetriedAsAStart) {
  struct Case {
    const char* text;
    const char* keyword;
    int32_t found;  // position, or -1
  };
  // In @@rax the first @ starts a match and the second breaks it. The breaking byte is not tried
  // as a new start, so the rest cannot match. With a further @rax behind it the search recovers
  // and finds that one at 6.
  const Case cases[] = {
      {"xx@raxyy", "@rax", 2},
      {"@@rax", "@rax", -1},
      {"@@rax @rax", "@rax", 6},
      {"EEndPageSetup", "EndPageSetup", -1},
      {"ImagImageData", "ImageData", -1},
      {"ImagImageData ImageData", "ImageData", 14},
      {"@cc load  @BMP @cc load @BMP", "@cc load @BMP", 15},
      {"tavro MOSAIC-WERK Tavro MOSAIC-WERK", "Tavro MOSAIC-WERK", 18},
      {"line\r\nBoundingBox:", "BoundingBox", 6},
      {"@ra", "@rax", -1},
      {"", "@rax", -1},
  };
  for (const Case& c : cases) {
    StreamOver stream(c.text);
    const bool found = stream->FindKeyword(c.keyword);
    EXPECT_EQ(found, c.found >= 0) << c.text;
    // A hit leaves the cursor on the keyword's first byte, a miss at the end of data.
    EXPECT_EQ(stream->Cursor(), found ? c.found : stream->End()) << c.text;
  }
}

TEST(StreamKeyword, KeywordAcrossTheWindowBoundaryIsFound) {
  // The keyword has 12 letters, so 1 to 11 of them before the boundary try every way of splitting
  // it.
  for (int32_t before = 1; before < 12; ++before) {
    StreamOver stream(Repeat('.', kWindowSize - before) + "EndPageSetup\r\n");
    ASSERT_TRUE(stream->FindKeyword("EndPageSetup")) << before;
    EXPECT_EQ(stream->Cursor(), kWindowSize - before);
  }
}

TEST(StreamKeyword, KeywordEndingOnTheLastByteIsFoundOneCutOffIsNot) {
  StreamOver whole("abc@BMP");
  EXPECT_TRUE(whole->FindKeyword("@BMP"));
  EXPECT_EQ(whole->Cursor(), 3);
  // An end of 6 cuts off the P, though the file itself still holds it.
  StreamOver cut("abc@BMP", 6);
  EXPECT_FALSE(cut->FindKeyword("@BMP"));
  EXPECT_EQ(cut->Cursor(), 6);
}

TEST(StreamKeyword, SearchStartsAtTheCursor) {
  StreamOver stream("@rax one\r\n@rax two\r\n");
  ASSERT_TRUE(stream->FindKeyword("@rax"));
  EXPECT_EQ(stream->Cursor(), 0);
  // The cursor still stands on the first hit and would find it again. The first line is 10 bytes
  // long, so the second hit is at 10.
  stream->SetCursor(1);
  ASSERT_TRUE(stream->FindKeyword("@rax"));
  EXPECT_EQ(stream->Cursor(), 10);
  // A search from below zero fails without moving, while a miss from inside the data goes to the
  // end.
  stream->SetCursor(-5);
  EXPECT_FALSE(stream->FindKeyword("@rax"));
  EXPECT_EQ(stream->Cursor(), -5);
}

// --- Window and end of data -------------------------------------------------

TEST(StreamWindow, BytesPastTheRealEndReadAsZero) {
  // Window 0 is full of digits; window 1 holds 100 real bytes, and the host
  // claims more. What lies past the real end must not be an old window's.
  StreamOver stream(Repeat('7', kWindowSize) + Repeat('8', 100), 2 * kWindowSize);
  // Fills the window with sevens first, so that leftovers would be noticed in the next load.
  stream->SetCursor(10);
  stream->LoadWindow();
  EXPECT_EQ(stream->WindowByte(), '7');
  // 50 bytes past the last real one, but still before the claimed end.
  stream->SetCursor(kWindowSize + 150);
  stream->LoadWindow();
  EXPECT_EQ(stream->WindowByte(), 0);
  uint8_t byte = 0;
  // The zeros are no digits, so the read skips them all up to the claimed end.
  EXPECT_FALSE(stream->ReadHexByte(byte));
  EXPECT_EQ(stream->Cursor(), 2 * kWindowSize);
}

TEST(StreamWindow, FileSizeOf2To31OrMoreLeavesNothingInReach) {
  // As a signed number this size is negative, so even position 0 lies beyond the end and the line
  // read fails instead of giving an empty line.
  StreamOver stream("%!PS 12", 0x80000000u);
  EXPECT_FALSE(stream->FindKeyword("%!PS"));
  LineBuffer line;
  EXPECT_FALSE(stream->ReadLine(line));
  uint8_t byte = 0;
  EXPECT_FALSE(stream->ReadHexByte(byte));
}

// --- Where the bytes come from ------------------------------------------------

TEST(StreamSource, HandleIsPreferredOverNameAndStaysOpen) {
  // The two files differ in their text, so a keyword shows which of them was read.
  const TempFolder viaHandleFolder;
  const TestFile viaHandle = viaHandleFolder.Write("viaHandle.eps", "%!PS handle\r\n");
  const TempFolder viaNameFolder;
  const TestFile viaName = viaNameFolder.Write("viaName.eps", "%!PS name\r\n");
  const HostHandle handle(viaHandle);
  TestRecord record;
  record.UseName(viaName);
  record->fileHandle = handle.get();
  // The size must be that of the file behind the handle, not the one UseName has set.
  record->fileSize = viaHandle.Size();
  {
    // The block ends the stream before the handle is checked, to show that the stream leaves the
    // host's handle open.
    CMEPSStream stream(*record);
    EXPECT_TRUE(stream.FindKeyword("handle"));
    // Back to the start, so that the whole text is searched for the other file's word.
    stream.RewindToPostScript();
    EXPECT_FALSE(stream.FindKeyword("name"));
  }
  EXPECT_TRUE(handle.IsOpen());
}

TEST(StreamSource, RecordWithoutFileReadsNothing) {
  TestRecord record;
  // A size with neither handle nor name: the claim alone must not produce any bytes.
  record->fileSize = 100;
  CMEPSStream stream(*record);
  EXPECT_EQ(stream.Preview(), PreviewNone);
  EXPECT_FALSE(stream.FindKeyword("%!"));
  // The failed search has moved the cursor to the end; the rewind gives the hex read the full
  // range to look through.
  stream.RewindToPostScript();
  uint8_t byte = 0;
  EXPECT_FALSE(stream.ReadHexByte(byte));
  EXPECT_EQ(stream.File(), nullptr);
}

TEST(StreamSource, FileThatCannotBeOpenedThrows) {
  TestRecord record;
  // The name is the only source here, and the failure must come from the constructor itself.
  record.UseName(u"/no/such/dir/meps.eps", 10);
  EXPECT_THROW(CMEPSStream stream(*record), CFileException);
}
