// The stream's fast paths (memchr scans, whole-window loops) against the
// rules written out plainly, one byte at a time, on generated files.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "stream/eps_stream.h"
#include "tests/plain_stream.h"
#include "tests/stream_fixture.h"

namespace {

// The single letter is also found inside the @ra and @rax pieces, and @@ begins with a byte that
// repeats, where a broken match is easiest to get wrong.
const std::string kKeywords[] = {"@rax", "EndPageSetup", "@cc load @BMP", "ImageData", "a", "@@"};

// Text made of pieces of keywords, digits and line ends, so that partial
// matches, digit runs and lines of every kind occur often.
std::string GenerateText(std::mt19937& random, std::size_t size) {
  // The run of 300 is longer than the 240 bytes a line can give. The zero byte is built with a
  // count, because a plain literal would end before it.
  static const std::string kPieces[] = {"@",
                                        "@r",
                                        "@ra",
                                        "@rax",
                                        "EndPage",
                                        "EndPageSetup",
                                        "E",
                                        "@cc load ",
                                        "@BMP",
                                        "Image",
                                        "ImageData",
                                        "\r",
                                        "\n",
                                        "\r\n",
                                        " ",
                                        "\t",
                                        "0f",
                                        "A9",
                                        "c",
                                        "g",
                                        "%",
                                        std::string(300, 'x'),
                                        std::string(1, '\0')};
  return TextOfPieces(random, kPieces, size);
}

struct Setting {
  std::size_t fileBytes;
  int32_t endShift;  // end of data relative to the file's length
};

// In turn: a file shorter than the next one's window and a bit, one that runs into a second
// window, one whose end of data lies 300 bytes before the file's, and one that ends 20 bytes short
// of a window while its end of data is 4000 bytes further on, so that reads go past the real
// bytes.
const Setting kSettings[] = {
    {1000, 0}, {kWindowSize + 700, 0}, {2 * kWindowSize + 5, -300}, {kWindowSize - 20, 4000}};

}  // namespace

TEST(StreamAgainstPlainRules, HexBytesLinesAndKeywords) {
  // A fixed seed repeats the same texts and steps, so a step number in a failure can be reached
  // again.
  std::mt19937 random(20261222);
  for (const Setting& setting : kSettings) {
    const std::string text = GenerateText(random, setting.fileBytes);
    const auto end = static_cast<int32_t>(setting.fileBytes) + setting.endShift;
    StreamOver stream(text, static_cast<uint32_t>(end));
    PlainStream plain(text, end);
    // Starts may lie up to 2 past the end, where a read must behave differently from one exactly
    // at the end.
    std::uniform_int_distribution<int32_t> start(0, end + 2);
    std::uniform_int_distribution<int> operation(0, 2);
    std::uniform_int_distribution<std::size_t> keyword(0, std::size(kKeywords) - 1);
    for (int step = 0; step < 3000; ++step) {
      // Both cursors are moved on steps 0, 7, 14 and so on. In between, operations run on from
      // where the last one stopped; without the moves a failed search would leave both streams at
      // the end for good.
      if (step % 7 == 0) {
        const int32_t position = start(random);
        stream->SetCursor(position);
        plain.cursor = position;
      }
      switch (operation(random)) {
        case 0: {
          // Both begin at 0 and are compared after failures too, since a read that runs out may
          // have stored the high digit.
          uint8_t got = 0;
          uint8_t want = 0;
          ASSERT_EQ(stream->ReadHexByte(got), plain.ReadHexByte(want)) << step;
          ASSERT_EQ(got, want) << step;
          break;
        }
        case 1: {
          LineBuffer got;
          LineBuffer want;
          // Equal filling makes bytes that neither side writes compare equal, while a stray write
          // past the line shows up.
          got.fill(1);
          want.fill(1);
          ASSERT_EQ(stream->ReadLine(got), plain.ReadLine(want)) << step;
          ASSERT_EQ(got, want) << step;
          break;
        }
        default: {
          const std::string& word = kKeywords[keyword(random)];
          ASSERT_EQ(stream->FindKeyword(word), plain.FindKeyword(word)) << step << " " << word;
          break;
        }
      }
      // Checked after failed operations as well: the same answer with a different cursor would
      // upset the steps that follow.
      ASSERT_EQ(stream->Cursor(), plain.cursor) << step;
    }
  }
}
