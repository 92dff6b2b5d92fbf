/*
 * Checks where FindImageData leaves the stream's cursor for the two layouts it knows: a "@cc load
 * @BMP" keyword after EndPageSetup, or an ImageData comment followed by BeginBinary. The search
 * ignores the cursor's earlier position and begins at the PostScript section, which need not be
 * the start of the file.
 */
#include <gtest/gtest.h>

#include <string>

#include "stream/eps_stream.h"
#include "tests/stream_fixture.h"

TEST(ImageDataLocator, OutcomesAndCursor) {
  struct Case {
    const char* name;
    std::string text;
    int32_t result;
    int32_t cursor;  // -1: the end of the data
  };
  // The cursor lands one byte past the keyword or line, whatever that byte is. In the first case
  // the setup line takes 16 bytes and the keyword 13, so the CR is at 29 and the cursor at 30, on
  // the LF. With CR-only line ends the same step lands on the first digit.
  const Case cases[] = {
      {"@cc load @BMP, CR LF, data: the cursor stops on the LF",
       "%%EndPageSetup\r\n@cc load @BMP\r\n0A0B", 1, 30},
      {"a digit right after the keyword is passed over", "EndPageSetup @cc load @BMP0A0B", 1, 27},
      {"keyword on the last byte", "EndPageSetup @cc load @BMP", 1, -1},
      {"@cc load @BMP only before EndPageSetup", "@cc load @BMP 00 EndPageSetup 00", 0, 0},
      {"EndPageSetup takes the first layout, even with ImageData",
       "%ImageData: 1 1 8 1 1 1\r\n%%BeginBinary: 2\r\nx\r\n00\r\n%%EndPageSetup", 0, 0},
      {"ImageData then BeginBinary: after the line that follows",
       "%ImageData: 1\r\n%%BeginBinary: 2\r\nline\r\n00", 1, 38},
      {"CR-only line ends", "%ImageData: 1\r%%BeginBinary: 2\rline\r00", 1, 36},
      {"ImageData without BeginBinary", "%ImageData: 1\r\n00", 0, 0},
      {"neither layout", "%!PS\r\n00", 1, 0},
  };
  for (const Case& c : cases) {
    StreamOver stream(c.text);
    stream->SetCursor(3);  // the locator always starts from the PostScript start
    EXPECT_EQ(stream->FindImageData(), c.result) << c.name;
    EXPECT_EQ(stream->Cursor(), c.cursor < 0 ? stream->End() : c.cursor) << c.name;
  }
}

TEST(ImageDataLocator, StartsAtThePostScriptSection) {
  const std::string postScript = "%%EndPageSetup\r\n@cc load @BMP\r\n00";
  const std::string preview = "EndPageSetup @cc load @BMP preview";
  // The preview holds both markers too, so a search from the file's start would stop inside it, at
  // 30 + 27 = 57. The PostScript begins at 30 + 34 = 64, which puts the expected cursor at 94.
  StreamOver stream(DosEpsHeader(30 + static_cast<uint32_t>(preview.size()), 10, 0, 0, 30,
                                 static_cast<uint32_t>(preview.size())) +
                    preview + postScript);
  EXPECT_TRUE(stream->FindImageData());
  EXPECT_EQ(stream->Cursor(), 30 + static_cast<int32_t>(preview.size()) + 30);
}
