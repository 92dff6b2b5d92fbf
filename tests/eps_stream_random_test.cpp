// The stream's fast paths (memchr scans, whole-window loops) against the
// rules written out plainly, one byte at a time, on generated files.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "stream/eps_stream.h"
#include "tests/stream_fixture.h"

namespace {

// The plain rules over the file's bytes; positions from the file's real end
// up to the end of data read as 0.
class PlainStream {
 public:
  PlainStream(std::string bytes, int32_t end) : m_bytes(std::move(bytes)), m_end(end) {}

  int32_t cursor = 0;

  uint8_t At(int32_t position) const {
    return static_cast<std::size_t>(position) < m_bytes.size()
               ? static_cast<uint8_t>(m_bytes[static_cast<std::size_t>(position)])
               : 0;
  }

  int32_t ReadHexByte(uint8_t& out) {
    const int32_t high = NextDigit();
    if (high < 0) return 0;
    out = static_cast<uint8_t>(high * 16);
    const int32_t low = NextDigit();
    if (low < 0) return 0;
    out = static_cast<uint8_t>(out + low);
    return 1;
  }

  int32_t ReadLine(LineBuffer& line) {
    if (cursor >= 0 && cursor > m_end) return 0;
    line.fill(0);
    if (cursor < 0 || cursor >= m_end) return 1;
    for (std::size_t i = 0; i < kLineMax; ++i) {
      line[i] = static_cast<char>(At(cursor));
      if (cursor + 1 < m_end && At(cursor + 1) == '\r') {
        cursor += 2;
        return 1;
      }
      ++cursor;
      if (cursor >= m_end) return 1;
    }
    return 1;
  }

  bool FindKeyword(const std::string& keyword) {
    if (cursor < 0 || cursor >= m_end) return false;
    std::size_t matched = 0;
    for (;;) {
      if (At(cursor) == static_cast<uint8_t>(keyword[matched])) {
        if (++matched == keyword.size()) {
          cursor -= static_cast<int32_t>(keyword.size()) - 1;
          return true;
        }
      } else {
        matched = 0;
      }
      if (++cursor >= m_end) return false;
    }
  }

 private:
  int32_t NextDigit() {
    for (;;) {
      if (cursor < 0 || cursor >= m_end) return -1;
      const uint8_t byte = At(cursor++);
      if (byte >= '0' && byte <= '9') return byte - '0';
      if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
      if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    }
  }

  std::string m_bytes;
  int32_t m_end;
};

const std::string kKeywords[] = {"@rax", "EndPageSetup", "@cc load @BMP", "ImageData", "a", "@@"};

// Text made of pieces of keywords, digits and line ends, so that partial
// matches, digit runs and lines of every kind occur often.
std::string GenerateText(std::mt19937& random, std::size_t size) {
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
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::string text;
  while (text.size() < size) text += kPieces[pick(random)];
  text.resize(size);
  return text;
}

struct Setting {
  std::size_t fileBytes;
  int32_t endShift;  // end of data relative to the file's length
};

const Setting kSettings[] = {
    {1000, 0}, {kWindowSize + 700, 0}, {2 * kWindowSize + 5, -300}, {kWindowSize - 20, 4000}};

}  // namespace

TEST(StreamAgainstPlainRules, HexBytesLinesAndKeywords) {
  std::mt19937 random(20261222);
  for (const Setting& setting : kSettings) {
    const std::string text = GenerateText(random, setting.fileBytes);
    const auto end = static_cast<int32_t>(setting.fileBytes) + setting.endShift;
    StreamOver stream(text, static_cast<uint32_t>(end));
    PlainStream plain(text, end);
    std::uniform_int_distribution<int32_t> start(0, end + 2);
    std::uniform_int_distribution<int> operation(0, 2);
    std::uniform_int_distribution<std::size_t> keyword(0, std::size(kKeywords) - 1);
    for (int step = 0; step < 3000; ++step) {
      if (step % 7 == 0) {
        const int32_t position = start(random);
        stream->SetCursor(position);
        plain.cursor = position;
      }
      switch (operation(random)) {
        case 0: {
          uint8_t got = 0;
          uint8_t want = 0;
          ASSERT_EQ(stream->ReadHexByte(got), plain.ReadHexByte(want)) << step;
          ASSERT_EQ(got, want) << step;
          break;
        }
        case 1: {
          LineBuffer got;
          LineBuffer want;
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
      ASSERT_EQ(stream->Cursor(), plain.cursor) << step;
    }
  }
}
