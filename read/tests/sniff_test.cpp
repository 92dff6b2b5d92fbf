// meps_read_sniff: what a file's first bytes tell, by the filter's creator
// check, including of files whose header the filter then refuses.
#include <gtest/gtest.h>

#include <string>

#include "eps_writer/eps_writer.h"
#include "meps/read.h"

namespace {

// With the default options the creator line gives version 7, which the cases below rely on.
std::string ProgramsFile(epswriter::Options options = {}) {
  return epswriter::WriteEps(epswriter::Gradient(80, 60, 8, 1), options);
}

epswriter::Options WithVersion(const std::string& version) {
  epswriter::Options options;
  options.version = version;
  return options;
}

epswriter::Options WithTiffPreview() {
  epswriter::Options options;
  options.tiffPreview = true;
  return options;
}

// The run of x lengthens the header before its end: 5000 of them carry the file past 4 KiB, where
// the sniff answers no, while 10 leave it so short that more bytes are asked for.
std::string OtherProgramsFile(std::size_t commentBytes) {
  return "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: someone else\n%%BoundingBox: 0 0 8 6\n%" +
         std::string(commentBytes, 'x') + "\n%%EndComments\n0 0 8 6 rectfill\nshowpage\n";
}

// Replaces the first occurrence only. from has to occur in text, since otherwise replace throws
// std::out_of_range.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// creatorVersion is -1 where no version can be read. It does not follow from the answer: version 6
// is reported along with a no.
struct SniffCase {
  const char* name;
  std::string bytes;
  int answer;
  int32_t creatorVersion;
};

void PrintTo(const SniffCase& sniff, std::ostream* out) {
  *out << sniff.name;
}

class SniffTest : public testing::TestWithParam<SniffCase> {};

TEST_P(SniffTest, AnswersAsTheFiltersCreatorCheck) {
  const SniffCase& sniff = GetParam();
  // No case expects 99, so a call that leaves the version unwritten fails.
  int32_t version = 99;
  EXPECT_EQ(meps_read_sniff(sniff.bytes.data(), sniff.bytes.size(), &version), sniff.answer);
  EXPECT_EQ(version, sniff.creatorVersion);
}

const std::string kPlain = ProgramsFile();
const std::string kDos = ProgramsFile(WithTiffPreview());
// This is the first carriage return after the creator's name. Cutting at kCreatorEnd + 2 keeps it
// and one byte more, while kCreatorEnd - 2 loses the line's last two characters. The definition
// has to follow kPlain's, as globals in a file are initialised in order.
const std::size_t kCreatorEnd = kPlain.find('\r', kPlain.find("Tavro MOSAIC-WERK"));

// In the creator line cut short, 7 can already be read, yet the answer is still to ask for more;
// the same bytes with the line's end give a yes.
INSTANTIATE_TEST_SUITE_P(
    Bytes, SniffTest,
    testing::Values(
        SniffCase{"the_whole_file", kPlain, MEPS_READ_SNIFF_YES, 7},
        SniffCase{"its_first_4_KiB", kPlain.substr(0, 4096), MEPS_READ_SNIFF_YES, 7},
        SniffCase{"up_to_the_creator_lines_end", kPlain.substr(0, kCreatorEnd + 2),
                  MEPS_READ_SNIFF_YES, 7},
        SniffCase{"a_DOS_EPS_file", kDos, MEPS_READ_SNIFF_YES, 7},
        SniffCase{"version_12", ProgramsFile(WithVersion("12.1")), MEPS_READ_SNIFF_YES, 12},
        // Its numbers refused by the header read, still the program's.
        SniffCase{"a_damaged_bounding_box", Replaced(kPlain, "%%BoundingBox:", "%%BoundingBax:"),
                  MEPS_READ_SNIFF_YES, 7},
        SniffCase{"version_6", ProgramsFile(WithVersion("6.0")), MEPS_READ_SNIFF_NO, 6},
        SniffCase{"a_creator_line_without_a_version", ProgramsFile(WithVersion("")),
                  MEPS_READ_SNIFF_NO, -1},
        SniffCase{"another_programs_file_past_4_KiB", OtherProgramsFile(5000), MEPS_READ_SNIFF_NO,
                  -1},
        SniffCase{"text", "Dear reader,\n" + std::string(5000, 'x'), MEPS_READ_SNIFF_NO, -1},
        SniffCase{"nothing", "", MEPS_READ_SNIFF_NO, -1},
        // Bytes that stop short of what tells.
        SniffCase{"a_short_file_of_another_program", OtherProgramsFile(10), MEPS_READ_SNIFF_MORE,
                  -1},
        SniffCase{"the_first_16_bytes", kPlain.substr(0, 16), MEPS_READ_SNIFF_MORE, -1},
        SniffCase{"a_DOS_EPS_files_first_16_bytes", kDos.substr(0, 16), MEPS_READ_SNIFF_MORE, -1},
        SniffCase{"a_creator_line_cut_short", kPlain.substr(0, kCreatorEnd - 2),
                  MEPS_READ_SNIFF_MORE, 7}),
    [](const testing::TestParamInfo<SniffCase>& param) { return param.param.name; });

TEST(Sniff, ADosEpsFilesPostScriptIsLookedForWhereItsHeaderPutsIt) {
  // 5000 bytes between the header and the PostScript.
  std::string moved = kDos.substr(0, 30) + std::string(5000, '\0') + kDos.substr(30);
  const uint32_t start = 30 + 5000;
  for (std::size_t byte = 0; byte < 4; ++byte) {
    // The PostScript's start is stored at offset 4, lowest byte first: 5030 is 0x13A6, so the
    // bytes become A6 13 00 00.
    moved[4 + byte] = static_cast<char>(start >> (8 * byte));
  }
  EXPECT_EQ(meps_read_sniff(moved.data(), moved.size(), nullptr), MEPS_READ_SNIFF_YES);
  // The first 4096 bytes end before offset 5030. Plain text of that length gets a no, but here the
  // header points further on, so more bytes are wanted.
  EXPECT_EQ(meps_read_sniff(moved.data(), 4096, nullptr), MEPS_READ_SNIFF_MORE);
}

// A null pointer with a size gives the error code negated. With size 0 it is simply empty input
// and gets the answer of the case without bytes.
TEST(Sniff, NoBytesWithASizeAreRefused) {
  EXPECT_EQ(meps_read_sniff(nullptr, 10, nullptr), -MEPS_READ_ERR_ARGUMENT);
  EXPECT_EQ(meps_read_sniff(nullptr, 0, nullptr), MEPS_READ_SNIFF_NO);
}

// The changed keyword leaves the creator line whole, so the sniff says yes and opening succeeds
// too. The refusal comes only when meps_read_get_info needs the header.
TEST(Sniff, TheFileTheSniffTakesIsRefusedByTheHeaderReadInItsOwnWords) {
  const std::string damaged = Replaced(kPlain, "%%BoundingBox:", "%%BoundingBax:");
  ASSERT_EQ(meps_read_sniff(damaged.data(), damaged.size(), nullptr), MEPS_READ_SNIFF_YES);
  meps_read_ctx* ctx = meps_read_new();
  ASSERT_EQ(meps_read_open_memory(ctx, damaged.data(), damaged.size()), MEPS_READ_OK);
  meps_read_info info;
  EXPECT_EQ(meps_read_get_info(ctx, &info), MEPS_READ_ERR_FORMAT);
  EXPECT_NE(std::string(meps_read_message(ctx)), "");
  meps_read_free(ctx);
}

}  // namespace
