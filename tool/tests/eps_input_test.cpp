// The input file read as the filter's stream reads it: keywords and lines.
#include "tool/eps_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/temp_folder.h"

namespace {

// Pins down, byte by byte, where EpsInput finds a keyword and how it splits lines. Each case
// builds its own Opened, which must write the file before input can open it, hence the optional;
// input is declared after dir, so it is destroyed first.
struct Opened {
  TempFolder dir;
  std::optional<meps::EpsInput> input;

  explicit Opened(const std::string& bytes) {
    WriteFile(dir / "in.eps", bytes);
    input.emplace(dir / "in.eps");
  }
};

}  // namespace

// A byte that breaks a partial match is used up, not tried again as a first byte: in "@@rax" the
// second @ fails against r and the scan goes on from there.
TEST(EpsInput, FindKeywordMatchesAsTheFilterDoes) {
  const struct {
    const char* name;
    std::string text;
    uint32_t from;
    std::optional<uint32_t> at;
  } cases[] = {
      {"plain", "xx @rax yy", 0, 3},
      {"from past it", "xx @rax yy", 4, std::nullopt},
      {"from its first byte", "xx @rax yy", 3, 3},
      {"a breaking byte starts no match", "@@rax", 0, std::nullopt},
      {"a later match", "@@rax @rax", 0, 6},
      {"cut off at the end", "xx @ra", 0, std::nullopt},
      {"from the end", "@rax", 4, std::nullopt},
  };
  for (const auto& c : cases) {
    const Opened file(c.text);
    EXPECT_EQ(file.input->FindKeyword("@rax", c.from), c.at) << c.name;
  }
  // Across the scan's 1 MiB blocks.
  const uint32_t at = (1u << 20) - 2;
  // The word starts at 1048574, so it straddles a block edge whether blocks count from the file's
  // start (2 letters, then 9) or from offset 5 (7, then 4).
  const Opened large(std::string(at, '.') + "BoundingBox");
  EXPECT_EQ(large.input->FindKeyword("BoundingBox", 5), at);
}

// Text and next are checked separately because they can part: with the zero byte, text ends after
// 2 bytes while next is 6, past the CR.
TEST(EpsInput, ReadLineStopsBeforeACarriageReturn) {
  const std::string longLine(300, 'a');
  const struct {
    const char* name;
    std::string text;
    uint32_t offset;
    std::optional<std::string> line;  // none: the read fails
    uint32_t next;
  } cases[] = {
      {"CR", "ab\rcd", 0, "ab", 3},
      {"CR LF leaves the LF", "ab\r\ncd", 0, "ab", 3},
      {"LF is no line end", "ab\ncd\rx", 0, "ab\ncd", 6},
      {"the first byte is taken, a CR too", "\rab\rc", 0, "\rab", 4},
      {"240 bytes at most", longLine, 0, longLine.substr(0, 240), 240},
      {"a CR after 240 bytes is passed over", longLine.substr(0, 240) + "\rb", 0,
       longLine.substr(0, 240), 241},
      {"cut at a zero byte", std::string("ab\0cd\r", 6), 0, "ab", 6},
      {"at the end: empty", "ab", 2, "", 2},
      {"beyond the end", "ab", 3, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const Opened file(c.text);
    const std::optional<meps::EpsInput::Line> line = file.input->ReadLine(c.offset);
    ASSERT_EQ(line.has_value(), c.line.has_value()) << c.name;
    if (!line) continue;
    EXPECT_EQ(line->text, *c.line) << c.name;
    EXPECT_EQ(line->next, c.next) << c.name;
  }
}
