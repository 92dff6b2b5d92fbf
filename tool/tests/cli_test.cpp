// The tool as a user runs it: what it says, its exit status, and what it
// leaves in the output folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "testing/netpbm.h"
#include "testing/picture_files.h"
#include "tool/tests/tool_run.h"

namespace {

// The messages in kErrorCases spell these sides out, as in "16 x 20 picture" and "row 5 of 20",
// and Claiming searches for them in the parameter line, so a change here has to be made there too.
constexpr int32_t kWidth = 16;
constexpr int32_t kHeight = 20;

// 8-bit grey, one CR LF data line a row.
std::string GoodFile(const std::string& version = "7.0") {
  // Zero digits per line puts a whole row on one line, here 32 digits and CR LF. Truncated counts
  // on this layout to find a row by its number.
  epswriter::Options options;
  options.hexDigitsPerLine = 0;
  options.version = version;
  return epswriter::WriteEps(epswriter::Gradient(kWidth, kHeight, 8, 1), options);
}

// Cut in the middle of data row rows (from 0).
std::string Truncated(int32_t rows) {
  const std::string text = GoodFile();
  // The pixel data begins right after this keyword and its line end, so the search depends on the
  // CR LF that GoodFile writes.
  const std::string keyword = "@cc load @BMP\r\n";
  const std::size_t data = text.find(keyword) + keyword.size();
  // A row takes 2 * 16 + 2 = 34 bytes, and kWidth more bytes are half of the next row's 32 digits.
  // Truncated(5) keeps 5 * 34 + 16 = 186 bytes of data: rows 0 to 4 whole and eight pixels of row
  // 5.
  return text.substr(0, data + static_cast<std::size_t>(rows) * (2 * kWidth + 2) + kWidth);
}

// Replaces each occurrence of from, left to right, and goes on after the inserted text, so that a
// replacement which itself contains from is not replaced again. from must not be empty: an empty
// string is found at every position and the loop would not end. A text without from comes back
// unchanged.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// The parameter line claims width x height pixels instead.
std::string Claiming(const std::string& width, const std::string& height) {
  // The leading CR LF ties the match to the start of a line. The pixel data stays that of 16 x 20
  // pixels, so that the claim and the data disagree: Claiming("1000", "3000000") makes the line
  // begin "1000 3000000 8 1 " above 20 rows of 16 pixels.
  return Replaced(GoodFile(), "\r\n16 20 8 1 ", "\r\n" + width + " " + height + " 8 1 ");
}

// The same gradient by the ImageData route, with the line end left to the caller, since
// kErrorCases expects a refusal on this route when the lines end in LF alone.
std::string ImageDataFile(epswriter::LineEnd lineEnd) {
  epswriter::Options options;
  options.route = epswriter::Route::ImageData;
  options.lineEnd = lineEnd;
  return epswriter::WriteEps(epswriter::Gradient(kWidth, kHeight, 8, 1), options);
}

// One run of the tool that must fail: input and args set it up, status and message say how it must
// end. message is a part of what stderr must hold, not the whole, and may contain {dir} as args
// may. input carries no length, so a NUL byte would end the file there; an empty string makes an
// empty file, which is not the same as null.
struct ErrorCase {
  const char* name;
  const char* input;              // written as in.eps; null: no input file
  std::vector<std::string> args;  // {dir} stands for the test's folder
  // 1 for a failure over the file or the folders, 2 for arguments refused, also where only the
  // picture shows that they cannot be met, as with a crop outside it.
  int status;
  const char* message;
};

// These strings stand above kErrorCases because the table keeps c_str() pointers into them.
// Objects at namespace scope are initialized in the order of their definitions within a file, so a
// string defined below the table would be read before it is constructed. They are const, so the
// pointers stay valid.
const std::string kGood = GoodFile();
const std::string kVersion6 = GoodFile("6.0");
const std::string kTruncated = Truncated(5);
// 3000000 rows of 1000 bytes are 3 GB, claimed over 20 * 34 = 680 bytes of data. The message
// expected for it shows the claim weighed against what the file can hold.
const std::string kHugeClaim = Claiming("1000", "3000000");
// The largest height a signed 32-bit number holds. With 16 bytes a row it comes to 2147483647 * 16
// = 34359738352 bytes, so the product itself needs more than 32 bits.
const std::string kLargestClaim = Claiming("16", "2147483647");
// The smallest signed 32-bit number, whose negation does not fit in 32 bits, so that taking the
// absolute value is no way round it.
const std::string kNegativeWidth = Claiming("-2147483648", "20");
const std::string kCrOnly = Replaced(kGood, "\r\n", "\r");
const std::string kImageDataLfOnly = ImageDataFile(epswriter::LineEnd::Lf);
const std::string kGrey4 = epswriter::WriteEps(epswriter::Gradient(kWidth, kHeight, 4, 1));
// 12 x 1 bits by the parameter line; the import is refused before any row.
const std::string kTwelveBits = Replaced(kGood, "16 20 8 1 0 0 ", "16 20 12 1 0 0 ");
const std::string kBilevel = epswriter::WriteEps(epswriter::Gradient(kWidth, kHeight, 1, 1));
// One pixel wider than JPEG takes; a header claiming more than that with
// the pixel data of the small picture, which is refused before the import.
const std::string kTooWideForJpeg = epswriter::WriteEps(epswriter::Gradient(65501, 2, 8, 1));
const std::string kClaimTooWideForJpeg = Claiming("16", "70000");
const char* const kOtherProgram =
    "%!PS-Adobe-3.0 EPSF-3.0\r\n%%Creator: Inkscape 1.2\r\n%%BoundingBox: 0 0 10 10\r\n%%EOF\r\n";

// Some of the numbers: a crop includes both its corners, so 0,0,9,9 is 10 x 10 pixels, and
// 15,0,40,10 leaves only column 15 of the 16. 30000 * 30000 is 900000000 pixels, above the cap of
// 268435456, and a factor of 7000 makes 10 pixels 70000, above the 65535 of a side. The name of
// 252 letters is 256 bytes long with ".png", one more than the 255 a folder usually takes.
const ErrorCase kErrorCases[] = {
    {"a wrong path",
     nullptr,
     {"convert", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "{dir}/in.eps: No such file or directory"},
    {"a file that is not EPS",
     "hello, world\n",
     {"convert", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "not an EPS file: it begins with neither \"%!\" nor a DOS EPS header (code 7)"},
    {"an EPS of another program",
     kOtherProgram,
     {"info", "{dir}/in.eps"},
     1,
     "not a MOSAIC-WERK EPS file: creator not found (its creator is \"Inkscape 1.2\") (code 7)"},
    {"an older version",
     kVersion6.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "version 6 is older than 7 (code 6)"},
    {"a truncated file",
     kTruncated.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "the pixel data ends early after row 5 of 20"},
    {"an output folder that does not exist",
     kGood.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/nowhere/out.png"},
     1,
     "output directory {dir}/nowhere does not exist"},
    {"a crop outside the picture",
     kGood.c_str(),
     {"convert", "--crop", "50,50,60,60", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "the crop 50,50,60,60 does not cover two columns and two rows of the 16 x 20 picture"},
    {"a crop of one column",
     kGood.c_str(),
     {"convert", "--crop", "15,0,40,10", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "does not cover two columns"},
    {"--resample 0x0",
     kGood.c_str(),
     {"convert", "--resample", "0x0", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--resample 0x0: the size must be at least 2 x 2 pixels"},
    {"--resample beyond the picture",
     kGood.c_str(),
     {"convert", "--resample", "32x10", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--resample 32x10 is larger than the 16 x 20 picture"},
    {"--resample beyond the picture, in the words given",
     kGood.c_str(),
     {"convert", "--resample", "032X10", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--resample 032X10 is larger than the 16 x 20 picture"},
    {"--resample of 4-bit grey",
     kGrey4.c_str(),
     {"convert", "--resample", "8x10", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--resample 8x10: the filter resamples 1 bit and whole bytes a pixel, not 4 bits"},
    {"a depth the tool does not write",
     kTwelveBits.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/out.tif"},
     1,
     "12 bits per pixel (12-bit grey or 4-bit RGB): the tool writes 1-bit black and white, 2, 4 "
     "and 8-bit grey"},
    {"4-bit grey into PBM",
     kGrey4.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/out.pbm"},
     2,
     ".pbm cannot hold 4-bit grey pictures"},
    {"--resize 0x5",
     kGood.c_str(),
     {"convert", "--resize", "0x5", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--resize 0x5: the size must be at least 1 x 1 pixels"},
    {"--resize without a size",
     kGood.c_str(),
     {"convert", "--resize", "half", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--resize half: expected WxH, such as 640x480"},
    {"--resize past the pixel cap",
     kGood.c_str(),
     {"convert", "--resize", "30000x30000", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "900000000 pixels, more than the 268435456 allowed"},
    {"--scale 0",
     kGood.c_str(),
     {"convert", "--scale", "0", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--scale 0: the factor must be above 0 and at most 65535"},
    {"--scale past a side's cap, after the crop",
     kGood.c_str(),
     {"convert", "--crop", "0,0,9,9", "--scale", "7000", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--scale 7000 makes the 10 x 10 picture 70000 x 70000: a side may have at most 65535"},
    {"--resize with --resample",
     kGood.c_str(),
     {"convert", "--resize", "4x4", "--resample", "4x4", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "excludes"},
    {"--resize with --scale",
     kGood.c_str(),
     {"convert", "--resize", "4x4", "--scale", "2", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--resize excludes --scale"},
    {"a resized 1-bit picture into PBM",
     kBilevel.c_str(),
     {"convert", "--scale", "0.5", "{dir}/in.eps", "{dir}/out.pbm"},
     2,
     ".pbm cannot hold 8-bit grey pictures"},
    {"an unknown extension",
     kGood.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/out.xyz"},
     2,
     "cannot tell the format of {dir}/out.xyz"},
    {"a format that cannot hold the picture",
     kGood.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/out.pbm"},
     2,
     ".pbm cannot hold 8-bit grey pictures"},
    {"a thumbnail without a preview",
     kGood.c_str(),
     {"convert", "--thumbnail", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "it has no preview to make a thumbnail from"},
    {"an unknown option",
     kGood.c_str(),
     {"convert", "--sharpen", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--sharpen"},
    {"an empty file", "", {"info", "{dir}/in.eps"}, 1, "{dir}/in.eps: empty file (code 7)"},
    {"a directory as input",
     nullptr,
     {"info", "{dir}"},
     1,
     "not a regular file: it is a directory"},
    {"a device as input", nullptr, {"info", "/dev/null"}, 1, "not a regular file: it is a device"},
    {"more rows than the file can hold",
     kHugeClaim.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "the header claims 3000000 rows of 1000 bytes; the file holds at most "},
    {"the most rows a header can claim",
     kLargestClaim.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "the header claims 2147483647 rows of 16 bytes; the file holds at most "},
    {"the most rows, even for --partial",
     kLargestClaim.c_str(),
     {"convert", "--partial", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "the header claims 2147483647 rows of 16 bytes, more than --partial fills in"},
    {"a negative width with a crop",
     kNegativeWidth.c_str(),
     {"convert", "--crop", "0,0,5,5", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "the header gives a picture of -2147483648 x 20 pixels"},
    {"a crop edge beyond 32 bits",
     kGood.c_str(),
     {"convert", "--crop", "0,0,99999999999,5", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--crop 0,0,99999999999,5: 99999999999 is out of range"},
    {"--jobs 0",
     kGood.c_str(),
     {"convert", "--jobs", "0", "--out-dir", "{dir}", "{dir}/in.eps"},
     2,
     "--jobs: must be a whole number of at least 1, not 0"},
    {"an output folder that cannot be made",
     kGood.c_str(),
     {"convert", "--out-dir", "{dir}/in.eps/sub", "{dir}/in.eps"},
     1,
     "cannot make the output directory {dir}/in.eps/sub: Not a directory"},
    {"a format that cannot hold the picture, in a batch",
     kGood.c_str(),
     {"convert", "--out-dir", "{dir}", "--format", "pbm", "{dir}/in.eps"},
     2,
     ".pbm cannot hold 8-bit grey pictures"},
    {"lines ending in CR alone",
     kCrOnly.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "its lines end in CR alone, and the filter finds the image parameter line by a line feed"},
    {"lines ending in LF alone on the ImageData route",
     kImageDataLfOnly.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "its lines end in LF alone, and the filter skips the line after \"BeginBinary\""},
    {"a truncated file, resampled",
     kTruncated.c_str(),
     {"convert", "--resample", "8x10", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "the pixel data ends early after row 5 of 20"},
    {"a truncated file, cropped",
     kTruncated.c_str(),
     {"convert", "--crop", "2,2,9,9", "{dir}/in.eps", "{dir}/out.png"},
     1,
     "the pixel data ends early after row 5 of 20"},
    {"the input as the output",
     kGood.c_str(),
     {"convert", "--format", "png", "{dir}/in.eps", "{dir}/in.eps"},
     2,
     "the output {dir}/in.eps is the input {dir}/in.eps (the same file)"},
    {"an unknown compression",
     kGood.c_str(),
     {"convert", "--compression", "jpeg", "{dir}/in.eps", "{dir}/out.tif"},
     2,
     "unknown --compression jpeg: use none, lzw, deflate or zstd"},
    {"a compression for PNG",
     kGood.c_str(),
     {"convert", "--compression", "lzw", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--compression is for TIFF output, not .png"},
    {"a JPEG wider than JPEG takes",
     kTooWideForJpeg.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/out.jpg"},
     2,
     ".jpg holds at most 65500 pixels a side, not 65501 x 2; .png, .tif and .pam hold larger"},
    {"a JPEG higher than JPEG takes, by the header",
     kClaimTooWideForJpeg.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/out.jpeg"},
     2,
     ".jpg holds at most 65500 pixels a side, not 16 x 70000"},
    {"a JPEG resized past what JPEG takes",
     kGood.c_str(),
     {"convert", "--resize", "65501x2", "{dir}/in.eps", "{dir}/out.jpg"},
     2,
     ".jpg holds at most 65500 pixels a side, not 65501 x 2"},
    {"a folder as the output",
     kGood.c_str(),
     {"convert", "--format", "png", "{dir}/in.eps", "{dir}"},
     2,
     "the output {dir} is a directory"},
    {"a device as the output",
     kGood.c_str(),
     {"convert", "--format", "png", "{dir}/in.eps", "/dev/null"},
     2,
     "the output /dev/null is not a regular file; give - to write to standard output"},
    {"an output name longer than a folder takes",
     kGood.c_str(),
     {"convert", "{dir}/in.eps", "{dir}/" + std::string(252, 'o') + ".png"},
     2,
     "cannot be made: File name too long"},
    {"an unknown command",
     nullptr,
     {"bogus", "{dir}/in.eps"},
     2,
     "meps: unknown command 'bogus': use info, convert, extras or thumbnail\n"},
    {"a command missing",
     nullptr,
     {"--filter", "{dir}/in.eps"},
     2,
     "meps: a command is required: use info, convert, extras or thumbnail\n"},
    {"an option where the command belongs",
     nullptr,
     {"--frobnicate", "{dir}/in.eps"},
     2,
     "meps: unknown option '--frobnicate': use info, convert, extras or thumbnail\n"},
    {"an option the parser does not know",
     kGood.c_str(),
     {"convert", "--sharpen", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "meps: The following argument was not expected: --sharpen\n"},
    {"a JPEG quality for PNG",
     kGood.c_str(),
     {"convert", "--quality", "80", "{dir}/in.eps", "{dir}/out.png"},
     2,
     "--quality is for JPEG output, not .png"},
    {"a PNG level for TIFF",
     kGood.c_str(),
     {"convert", "--level", "best", "{dir}/in.eps", "{dir}/out.tif"},
     2,
     "--level is for PNG output, not .tif"},
    {"a PNG level for a JPEG batch",
     kGood.c_str(),
     {"convert", "--level", "fast", "--out-dir", "{dir}/jpegs", "--format", "jpeg", "{dir}/in.eps"},
     2,
     "--level is for PNG output, not .jpg"},
    {"a compression for a PNG batch",
     kGood.c_str(),
     {"convert", "--compression", "zstd", "--out-dir", "{dir}/pngs", "{dir}/in.eps"},
     2,
     "--compression is for TIFF output, not .png"},
};

}  // namespace

// A failure leaves the folder as it was: the good out.png from before
// stays, and no temporary file is left behind.
TEST(Cli, ErrorsInWordsWithTheirStatusAndNothingWritten) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that a file one case leaves behind can neither spoil nor hide
    // in the listing of the next.
    const TempFolder dir;
    const std::string folder = dir.Path().string();
    // Null leaves in.eps out, for the cases about a missing file, a directory, a device or the
    // command word itself.
    if (c.input != nullptr) WriteFile(dir / "in.eps", c.input);
    WriteFile(dir / "out.png", "a good picture");
    // Taken after both files are in place, so that the comparison after the run shows a name added
    // as well as a name removed.
    const std::set<std::string> before = dir.Names();
    std::vector<std::string> args;
    // The folder's name is known only now, so the placeholder is filled in here, and in the
    // expected message by the same replacement below.
    for (const std::string& arg : c.args) args.push_back(Replaced(arg, "{dir}", folder));
    const ProcessResult run = RunTool(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(Replaced(c.message, "{dir}", folder)), std::string::npos) << run.err;
    // The names show a temporary file or a new output left behind. An out.png that was opened and
    // emptied before the refusal would keep its name, so its content is compared as well.
    EXPECT_EQ(dir.Names(), before);
    EXPECT_EQ(ReadFile(dir / "out.png"), "a good picture");
  }
}

// Help that was asked for goes to stdout with status 0, for the tool as for each command. No
// arguments at all are a usage error, with status 2.
TEST(Cli, HelpOnEveryCommandAndVersion) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"info", "--help"},
                                             {"convert", "--help"},
                                             {"extras", "--help"},
                                             {"thumbnail", "--help"}}) {
    const ProcessResult run = RunTool(args);
    EXPECT_EQ(run.status, 0) << args.front();
    EXPECT_NE(run.out.find("Usage:"), std::string::npos) << run.out;
  }
  EXPECT_EQ(RunTool({"--version"}).out, "meps 0.1.0\n");
  EXPECT_EQ(RunTool({}).status, 2);
}

// The filter's file positions are signed 32-bit: it would find no creator
// there and call the file foreign. Sparse files, so nothing is written.
TEST(Cli, AFileOf2GiBOrMoreIsBeyondTheFormatsReach) {
  const TempFolder dir;
  const std::string in = (dir / "in.eps").string();
  const std::string out = (dir / "out.png").string();
  // 2^31 is the first size past the largest signed 32-bit position, 2147483647. 2^32 + 1 becomes 1
  // when cut to 32 bits, so a check made after such a cut would take the file for one of a single
  // byte.
  for (const uintmax_t size : {uintmax_t{1} << 31, (uintmax_t{1} << 32) + 1}) {
    WriteFile(in, kGood);
    // Growing a valid file keeps its header and creator in front, so that nothing but the size is
    // a ground for refusing it.
    std::filesystem::resize_file(in, size);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info", in}, {"convert", in, out}, {"thumbnail", in, out}, {"extras", in, out}}) {
      SCOPED_TRACE(args.front() + " of " + std::to_string(size) + " bytes");
      const ProcessResult run = RunTool(args);
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(
          run.err.find(in + ": too large: a file of 2 GiB or more is beyond the format's reach"),
          std::string::npos)
          << run.err;
      // The message for a foreign file names MOSAIC-WERK, so its absence shows that the file was
      // not taken for one.
      EXPECT_EQ(run.err.find("MOSAIC-WERK"), std::string::npos) << run.err;
    }
  }
}

TEST(Cli, ConvertsSeveralFilesWithWorkers) {
  const TempFolder dir;
  WriteFile(dir / "a.eps", kGood);
  WriteFile(dir / "b.eps", kVersion6);
  // An RGB picture of another size than a.eps, so that its width of 5 below tells the two outputs
  // apart.
  WriteFile(dir / "c.eps", epswriter::WriteEps(epswriter::Gradient(5, 3, 8, 3)));
  // Three files for two jobs, so one of them waits for a free place. b.eps fails for its version,
  // and the checks below show that this stops neither of the others, though it makes the status of
  // the whole batch 1.
  const ProcessResult run =
      RunTool({"convert", "--out-dir", (dir / "out").string(), "--format", "ppm", "--jobs", "2",
               (dir / "a.eps").string(), (dir / "b.eps").string(), (dir / "c.eps").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("b.eps: version 6 is older than 7 (code 6)"), std::string::npos);
  EXPECT_NE(run.err.find("1 of 3 files failed"), std::string::npos) << run.err;
  // The same file converted alone gives the bytes expected from the worker. It goes into a folder
  // of its own, apart from what the batch wrote.
  const TempFolder expected;
  ASSERT_EQ(RunTool({"convert", (dir / "a.eps").string(), (expected / "a.ppm").string()}).status,
            0);
  EXPECT_EQ(ReadFile(dir / "out" / "a.ppm"), ReadFile(expected / "a.ppm"));
  EXPECT_EQ(ReadNetpbm(dir / "out" / "c.ppm").width, 5);
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "b.ppm"));
}

TEST(Cli, RefusesTwoInputsForOneOutput) {
  const TempFolder dir;
  std::filesystem::create_directory(dir / "x");
  WriteFile(dir / "a.eps", kGood);
  WriteFile(dir / "x" / "a.eps", kGood);
  // --out-dir keeps the name of an input and not its folder, so both files would be written as
  // out/a.png. The status is 2, as for other refused arguments, because it is the list of inputs
  // that cannot be met and not one of the files that is bad.
  const ProcessResult run = RunTool({"convert", "--out-dir", (dir / "out").string(),
                                     (dir / "a.eps").string(), (dir / "x" / "a.eps").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("would both become"), std::string::npos) << run.err;
}

// Names of up to 255 bytes, a folder's longest, are outputs too, though
// the hidden name they are written under is longer.
TEST(Cli, TheLongestNamesAsOutputsAndInABatch) {
  const TempFolder dir;
  // 251 bytes and the four of ".eps" make 255. ".tif" and ".png" are as long, so the outputs reach
  // the limit as well.
  const std::string stem(251, 's');
  WriteFile(dir / (stem + ".eps"), kGood);
  const ProcessResult one =
      RunTool({"convert", (dir / (stem + ".eps")).string(), (dir / (stem + ".tif")).string()});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(ReadTiff(dir / (stem + ".tif")).picture.width, kWidth);
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    // A folder for each number of jobs, so that the count of entries below holds for one run
    // alone.
    const std::filesystem::path out = dir / (std::string("out") + jobs);
    const ProcessResult batch = RunTool(
        {"convert", "--jobs", jobs, "--out-dir", out.string(), (dir / (stem + ".eps")).string()});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(ReadPng(out / (stem + ".png")).picture.width, kWidth);
    // One entry means that the output has its final name and that the hidden one it was written
    // under is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out),
                            std::filesystem::directory_iterator()),
              1);
  }
  EXPECT_EQ(dir.Names(), (std::set<std::string>{stem + ".eps", stem + ".tif", "out1", "out2"}));
}

namespace {

// The processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  // Given an error code, the iterator is made empty when /proc cannot be opened, and no exception
  // is thrown; the caller then sees no children.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // The folders of processes have names of digits alone. This passes over entries such as
    // /proc/meminfo and makes sure that stoi below gets a number.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (name) state ppid ...", where the name may hold anything; a
    // file of no size, so read as a stream.
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    // A process may end between the listing and this read. The line is then empty, has no closing
    // bracket and is passed over below.
    std::getline(file, stat);
    // The search runs from the end because the name may itself hold brackets and blanks. From "12
    // (a) b) S 7 ..." the rest is " S 7 ...", which reads as state S and parent 7; a search from
    // the front would take "b)" for the state.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// The names directly in dir, or none when it cannot be opened. The signal test polls the output
// folder with this before the batch may have made it, so a missing folder has to count as empty
// and not throw.
std::set<std::string> NamesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A leading dot marks an output still being written, since the finished ones take their names from
// f0.eps, f1.eps and so on. The entries . and .. do not disturb this, as a directory iterator
// leaves them out.
bool HoldsHiddenName(const std::set<std::string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& name) { return name.starts_with('.'); });
}

}  // namespace

// SIGTERM or SIGINT sent to the batch's own process, not its group, is
// passed on to its workers, which remove their temporary outputs; the batch
// exits as a shell's command ended by the signal only once they have ended,
// so that no output appears after it. A signal it was started with ignored,
// as nohup starts it with SIGHUP, stops nothing.
TEST(Cli, ASignalToTheBatchEndsItsWorkersFirst) {
  const TempFolder dir;
  // Lives through all three runs and is looked at once, at the end, when none of them may have
  // left a file in it.
  const TempFolder temporary(TempFolder::Use::AsTemporaryFolder);
  WriteFile(dir / "big.eps", epswriter::WriteEps(epswriter::Gradient(1500, 1000, 8, 3)));
  // With three jobs, nine of the twelve files are still waiting at the start. A picture of 1500 x
  // 1000 in colour, coded at level best on one thread, takes a while, which gives the signal time
  // to arrive during a write.
  constexpr int kFiles = 12;
  std::vector<std::string> args = {"convert", "--level", "best", "--threads", "1", "--jobs", "3"};
  for (int i = 0; i < kFiles; ++i) {
    const std::filesystem::path link = dir / ("f" + std::to_string(i) + ".eps");
    // Links give twelve inputs, and so twelve output names, from one file on disk.
    std::filesystem::create_symlink(dir / "big.eps", link);
    args.push_back(link.string());
  }
  // A shell gives a command ended by a signal the status 128 plus its number: 128 + 15 = 143 for
  // SIGTERM and 128 + 2 = 130 for SIGINT. The empty trap makes the shell ignore SIGHUP, and an
  // ignored signal stays ignored across exec, so that batch has to run to its end with status 0.
  const struct {
    int signal;
    const char* setup;
    int status;
  } cases[] = {{SIGTERM, "", 143}, {SIGINT, "", 130}, {SIGHUP, "trap '' HUP; ", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    const std::filesystem::path out = dir / ("out" + std::to_string(c.signal));
    // exec puts the tool in the shell's place under the same process ID, so the signal below goes
    // to the batch itself and not to a shell waiting for it. The word after the script, MEPS_TOOL,
    // becomes $0, and those after it "$@".
    std::vector<std::string> words = {"-c", std::string(c.setup) + "exec \"$0\" --quiet \"$@\"",
                                      MEPS_TOOL};
    words.insert(words.end(), args.begin(), args.end());
    // Places 0 to 3 hold "-c", the script, the tool and "convert", so the option goes in right
    // after the command. It is added here and not to args because each signal has an output folder
    // of its own.
    words.insert(words.begin() + 4, {"--out-dir", out.string()});
    const pid_t batch = StartProgram("/bin/sh", words, dir / "stdout", dir / "stderr");
    // A worker is writing an output when the signal comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls until the first hidden name appears, which shows a write under way. The deadline keeps
    // a batch that never starts one from holding the test for ever.
    while (!HoldsHiddenName(NamesIn(out)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Taken before the signal: once the batch has ended, a worker that outlived it would have
    // another parent and could not be found this way.
    const std::vector<pid_t> workers = ChildrenOf(batch);
    EXPECT_FALSE(workers.empty());
    kill(batch, c.signal);
    EXPECT_EQ(WaitForProgram(batch), c.status) << ReadFile(dir / "stderr");
    // Listed as soon as the batch has ended, for comparison with a second listing further down.
    const std::set<std::string> outputs = NamesIn(out);
    for (const pid_t worker : workers) {
      // Signal 0 delivers nothing and only asks whether the process exists; -1 says that it does
      // not.
      EXPECT_EQ(kill(worker, 0), -1) << "worker " << worker << " still running";
    }
    EXPECT_FALSE(HoldsHiddenName(outputs));
    // The ignored signal: all twelve outputs have to be there, and the checks for a stopped batch
    // do not apply.
    if (c.status == 0) {
      EXPECT_EQ(outputs.size(), std::size_t{kFiles});
      continue;
    }
    // Fewer than twelve shows that the batch was really cut short and had not simply finished
    // before the signal took effect.
    EXPECT_LT(outputs.size(), std::size_t{kFiles});
    EXPECT_NE(ReadFile(dir / "stderr").find("meps: stopped by signal " + std::to_string(c.signal)),
              std::string::npos)
        << ReadFile(dir / "stderr");
    // Gives a worker that might have outlived the batch time to finish its output, which would
    // show as a difference between the two listings.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(NamesIn(out), outputs);
  }
  EXPECT_EQ(temporary.FileCount(), 0u);
}

namespace {

float XDpiOf(const std::filesystem::path& path) {
  return ReadTiff(path).xDpi;
}

uint16_t CompressionOf(const std::filesystem::path& path) {
  return ReadTiff(path).compression;
}

}  // namespace

// A resampled picture keeps its printed size.
TEST(Cli, ResolutionGoesIntoTheOutput) {
  const TempFolder dir;
  WriteFile(dir / "in.eps", kGood);
  ASSERT_EQ(RunTool({"convert", (dir / "in.eps").string(), (dir / "whole.tif").string()}).status,
            0);
  ASSERT_EQ(RunTool({"convert", "--resample", "8x10", (dir / "in.eps").string(),
                     (dir / "half.tif").string()})
                .status,
            0);
  EXPECT_NEAR(XDpiOf(dir / "whole.tif"), 72.0, 0.01);
  // Half the columns over the same printed width halve the resolution: 16 pixels at 72 dpi are 2/9
  // inch, and 8 pixels on 2/9 inch are 36 dpi.
  EXPECT_NEAR(XDpiOf(dir / "half.tif"), 36.0, 0.01);
}

// Deflate unless asked, also by the workers of a batch.
TEST(Cli, TiffCompressionAsAskedAlsoInABatch) {
  const TempFolder dir;
  WriteFile(dir / "in.eps", kGood);
  ASSERT_EQ(RunTool({"convert", (dir / "in.eps").string(), (dir / "out.tif").string()}).status, 0);
  EXPECT_EQ(CompressionOf(dir / "out.tif"), COMPRESSION_ADOBE_DEFLATE);
  // zstd differs from the default checked above, so a worker that was not told of the option would
  // write Deflate and be found out.
  ASSERT_EQ(
      RunTool({"convert", "--compression", "zstd", "--threads", "3", "--out-dir",
               (dir / "out").string(), "--format", "tif", "--jobs", "2", (dir / "in.eps").string()})
          .status,
      0);
  EXPECT_EQ(CompressionOf(dir / "out" / "in.tif"), COMPRESSION_ZSTD);
}

// --quality and --level reach their encoders, also through the workers,
// which are given only the options given.
TEST(Cli, QualityAndLevelAsAskedAlsoInABatch) {
  const TempFolder dir;
  const std::string in = (dir / "in.eps").string();
  WriteFile(in, epswriter::WriteEps(epswriter::Gradient(300, 200, 8, 3)));
  for (const auto& [option, value, format] :
       {std::tuple{"--quality", "20", "jpg"}, std::tuple{"--level", "best", "png"}}) {
    SCOPED_TRACE(option);
    const std::string plain = (dir / "plain.").string() + format;
    const std::string asked = (dir / "asked.").string() + format;
    ASSERT_EQ(RunTool({"convert", in, plain}).status, 0);
    ASSERT_EQ(RunTool({"convert", option, value, in, asked}).status, 0);
    // A file that differs from the default one shows that the option reached the encoder. The
    // comparison with the batch's file below then shows that the worker got the same value.
    EXPECT_NE(ReadFile(asked), ReadFile(plain));
    const std::filesystem::path out = dir / format;
    const ProcessResult batch = RunTool({"convert", option, value, "--jobs", "2", "--format",
                                         format, "--out-dir", out.string(), in});
    ASSERT_EQ(batch.status, 0) << batch.err;
    // The comparison stands inside EXPECT_TRUE because EXPECT_EQ would print both binary files
    // when they differ.
    EXPECT_TRUE(ReadFile(out / (std::string("in.") + format)) == ReadFile(asked));
  }
}

namespace {

// A duotone block and a closed triangle in a file with a TIFF preview.
std::string ExtrasFile() {
  epswriter::Options options;
  // The block starts with a zero byte and ends with 0xFF, so code that handled it as text would
  // lose or change some of it.
  options.duotone = std::vector<uint8_t>{0x00, 0x02, 0x0A, 0x1B, 0xFF};
  // Three points, the first of them a move. The true on the third closes the outline and comes
  // back as closeFlag 1 in the JSON and as Z in the SVG.
  options.clippingPath =
      epswriter::ClippingPath{{{'m', {9, 9}}, {'l', {33, 9}}, {'L', {21, 33}, true}}, {}};
  options.tiffPreview = true;
  return epswriter::WriteEps(epswriter::Gradient(64, 48, 8, 1), options);
}

}  // namespace

TEST(Cli, InfoAsJsonWithTheExtras) {
  const TempFolder dir;
  WriteFile(dir / "in.eps", ExtrasFile());
  const ProcessResult run = RunTool({"info", "--json", "--extras", (dir / "in.eps").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json info = nlohmann::json::parse(run.out);
  EXPECT_EQ(info["width"], 64);
  EXPECT_EQ(info["height"], 48);
  EXPECT_EQ(info["bitsPerPixel"], 8);
  // One entry for each value of an 8-bit sample: 2^8 = 256.
  EXPECT_EQ(info["paletteSize"], 256);
  // The @BMP route gives the resolution from the printed size, a few
  // pixels per kilometre off.
  EXPECT_NEAR(info["xResolution"].get<int32_t>(), epswriter::PixelsPerKilometre(72), 10);
  // A pixel per kilometre is 0.0000254 dpi, so the 10 allowed above are 0.000254 dpi and stay
  // within the 0.001 allowed here.
  EXPECT_NEAR(info["yDpi"].get<double>(), 72.0, 0.001);
  EXPECT_EQ(info["preview"]["kind"], "TIFF");
  EXPECT_EQ(info["duotoneBytes"], 5);
  EXPECT_EQ(info["clippingPath"]["points"].size(), 3u);
}

TEST(Cli, InfoNamesGreyOfFewerBits) {
  const TempFolder dir;
  WriteFile(dir / "in.eps", epswriter::WriteEps(epswriter::Gradient(9, 4, 2, 1)));
  const ProcessResult run = RunTool({"info", (dir / "in.eps").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("depth        2 bits per pixel (2-bit grey)"), std::string::npos)
      << run.out;
  // in.eps is overwritten with the 4-bit picture, so that the text form is checked on 2 bits above
  // and the JSON form on 4 bits here.
  WriteFile(dir / "in.eps", kGrey4);
  const ProcessResult json = RunTool({"info", "--json", (dir / "in.eps").string()});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out)["kind"], "4-bit grey");
}

TEST(Cli, ExtrasWritesTheDuotoneBytesAndThePath) {
  const TempFolder dir;
  WriteFile(dir / "in.eps", ExtrasFile());
  const ProcessResult run =
      RunTool({"extras", (dir / "in.eps").string(), (dir / "extras").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The length is given because the first byte is zero: without it the expected string would end
  // there and be empty.
  EXPECT_EQ(ReadFile(dir / "extras" / "duotone.bin"), std::string("\x00\x02\x0A\x1B\xFF", 5));
  const std::string svg = ReadFile(dir / "extras" / "clipping-path.svg");
  // In SVG path data M starts an outline and Z closes it, so the two searches cover the first
  // point and the close flag of the last.
  EXPECT_NE(svg.find("<path d=\"M "), std::string::npos) << svg;
  EXPECT_NE(svg.find(" Z\""), std::string::npos) << svg;
  const nlohmann::json path =
      nlohmann::json::parse(ReadFile(dir / "extras" / "clipping-path.json"));
  EXPECT_EQ(path["caption"], "Clipping Path");
  ASSERT_EQ(path["points"].size(), 3u);
  EXPECT_EQ(path["points"][0]["type"], "move");
  EXPECT_EQ(path["points"][2]["closeFlag"], 1);
}

TEST(Cli, ADuotoneOfOneByteIsCountedInTheSingular) {
  const TempFolder dir;
  epswriter::Options options;
  options.duotone = std::vector<uint8_t>{0x2A};
  WriteFile(dir / "in.eps", epswriter::WriteEps(epswriter::Gradient(4, 4, 8, 1), options));
  const ProcessResult info = RunTool({"info", "--extras", (dir / "in.eps").string()});
  // The line feed belongs to the expected text: "1 byte" alone is also found in "1 bytes", and the
  // wrong plural would pass.
  EXPECT_NE(info.out.find("  duotone      1 byte\n"), std::string::npos) << info.out;
  const ProcessResult extras =
      RunTool({"extras", (dir / "in.eps").string(), (dir / "extras").string()});
  EXPECT_NE(extras.out.find("duotone.bin (1 byte)\n"), std::string::npos) << extras.out;
}

namespace {

std::filesystem::perms PermissionsOf(const std::filesystem::path& path) {
  return std::filesystem::status(path).permissions();
}

}  // namespace

// An EPS file named x.tif, reached as the output by its own name or
// through a link, is never replaced by its conversion.
TEST(Cli, RefusesAnOutputThatIsTheInput) {
  const TempFolder dir;
  WriteFile(dir / "x.tif", kGood);
  // Three names for one file: its own, a path that points to it and a second directory entry. The
  // hard link is no link that could be followed, so comparing resolved paths does not reveal it;
  // the identity of the file does.
  std::filesystem::create_symlink(dir / "x.tif", dir / "symbolic.tif");
  std::filesystem::create_hard_link(dir / "x.tif", dir / "hard.tif");
  for (const char* output : {"x.tif", "symbolic.tif", "hard.tif"}) {
    SCOPED_TRACE(output);
    const ProcessResult run =
        RunTool({"convert", (dir / "x.tif").string(), (dir / output).string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("is the input"), std::string::npos) << run.err;
    // The content is compared as well as the status, since a refusal that came after opening the
    // output for writing would already have emptied the input.
    EXPECT_EQ(ReadFile(dir / "x.tif"), kGood);
  }
  // In a batch, a.png (an EPS file) would become a.png in the same folder.
  WriteFile(dir / "a.png", kGood);
  // The outputs take the names of the inputs with .png as their extension. x.tif would give x.png,
  // which is in nobody's way, while a.png would give its own name.
  const ProcessResult run = RunTool({"convert", "--out-dir", dir.Path().string(),
                                     (dir / "x.tif").string(), (dir / "a.png").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("the output " + (dir / "a.png").string() + " is the input"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(dir / "a.png"), kGood);
  // x.tif could have been converted and comes first in the list, so the missing x.png shows that
  // the batch is refused as a whole before any output is made.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

TEST(Cli, AReplacedOutputKeepsItsPermissionsAndAProtectedOneNeedsForce) {
  using std::filesystem::perms;
  const TempFolder dir;
  WriteFile(dir / "in.eps", kGood);
  const std::string out = (dir / "out.pgm").string();
  WriteFile(out, "old");
  // Mode 0640. A new file under the common umask 022 gets 0644, so a replacement that did not take
  // over the old mode would show there.
  std::filesystem::permissions(out, perms::owner_read | perms::owner_write | perms::group_read);
  ASSERT_EQ(RunTool({"convert", (dir / "in.eps").string(), out}).status, 0);
  EXPECT_EQ(PermissionsOf(out), perms::owner_read | perms::owner_write | perms::group_read);
  EXPECT_EQ(ReadNetpbm(out).width, kWidth);

  // The old text is put back while the owner may still write, and the file is protected only
  // afterwards (0440). It also lets the check after the refusal tell the old file from the picture
  // converted above.
  WriteFile(out, "old");
  std::filesystem::permissions(out, perms::owner_read | perms::group_read);
  const ProcessResult refused = RunTool({"convert", (dir / "in.eps").string(), out});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is write-protected; give --force to replace it"), std::string::npos)
      << refused.err;
  EXPECT_EQ(ReadFile(out), "old");
  ASSERT_EQ(RunTool({"convert", "--force", (dir / "in.eps").string(), out}).status, 0);
  EXPECT_EQ(ReadNetpbm(out).width, kWidth);
  // --force passes over the protection but does not take it away: the new file is as
  // write-protected as the one it replaced.
  EXPECT_EQ(PermissionsOf(out), perms::owner_read | perms::group_read);
}

// A FIFO with no writer would block open() for ever.
TEST(Cli, AFifoIsRefusedAtOnceAlsoInABatch) {
  const TempFolder dir;
  ASSERT_EQ(mkfifo((dir / "f.eps").c_str(), 0600), 0);
  WriteFile(dir / "a.eps", kGood);
  const ProcessResult info = RunTool({"info", (dir / "f.eps").string()});
  EXPECT_EQ(info.status, 1);
  const std::string refusal =
      "not a regular file: it is a FIFO (named pipe); give - to read standard input";
  EXPECT_NE(info.err.find(refusal), std::string::npos) << info.err;
  // The same kind of file as an output. There it is a refused argument with status 2, while as an
  // input it was a failing file with status 1.
  ASSERT_EQ(mkfifo((dir / "f.png").c_str(), 0600), 0);
  const ProcessResult output =
      RunTool({"convert", (dir / "a.eps").string(), (dir / "f.png").string()});
  EXPECT_EQ(output.status, 2);
  EXPECT_NE(output.err.find("the output " + (dir / "f.png").string() + " is not a regular file"),
            std::string::npos)
      << output.err;
  // The FIFO comes first in the list, so with one job a.eps has its turn only after the refusal,
  // and a batch that waited for a writer would never reach it.
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    const ProcessResult batch =
        RunTool({"convert", "--jobs", jobs, "--out-dir", (dir / "out").string(),
                 (dir / "f.eps").string(), (dir / "a.eps").string()});
    EXPECT_EQ(batch.status, 1);
    EXPECT_NE(batch.err.find("1 of 2 files failed"), std::string::npos) << batch.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "a.png"));
  }
}

TEST(Cli, InfoOfSeveralFilesAndNamesThatAreNoUtf8) {
  const TempFolder dir;
  // The byte 0xFF occurs nowhere in UTF-8, so the name is not valid as text, though Linux file
  // systems commonly take it, since to them a name is just bytes.
  const std::string odd = (dir / "a\xFF.eps").string();
  WriteFile(odd, kGood);
  WriteFile(dir / "b.eps", epswriter::WriteEps(epswriter::Gradient(5, 3, 8, 3)));
  WriteFile(dir / "bad.eps", "hello\n");
  const ProcessResult json =
      RunTool({"info", "--json", odd, (dir / "bad.eps").string(), (dir / "b.eps").string()});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.err.find("bad.eps: not an EPS file"), std::string::npos) << json.err;
  std::vector<nlohmann::json> objects;
  std::istringstream lines(json.out);
  // Each file gives one JSON object on a line of its own. bad.eps gives none and is reported on
  // stderr, so three inputs leave two lines here.
  for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(objects.size(), 2u) << json.out;
  // JSON text has to be UTF-8, so the stray byte is shown as U+FFFD, which is EF BF BD in UTF-8.
  // That loses which byte it was, and fileBytes makes up for it with the path's bytes in hex.
  EXPECT_EQ(objects[0]["file"], (dir / "a\xEF\xBF\xBD.eps").string());
  const std::string bytes = objects[0]["fileBytes"];
  EXPECT_TRUE(bytes.ends_with("61ff2e657073")) << bytes;  // a, 0xFF, .eps
  EXPECT_EQ(objects[1]["width"], 5);
  // The name b.eps is valid UTF-8 and given exactly by "file", so the second field is left out.
  EXPECT_FALSE(objects[1].contains("fileBytes"));

  const ProcessResult text = RunTool({"info", odd, (dir / "b.eps").string()});
  EXPECT_EQ(text.status, 0);
  // Shown with its byte escaped, as every name from outside is.
  EXPECT_EQ(text.out.find((dir / "a\\xff.eps").string() + "\n  size         16 x 20 pixels\n"), 0u)
      << text.out;
  // A blank line parts the block of one file from that of the next.
  EXPECT_NE(text.out.find("\n\n" + (dir / "b.eps").string() + "\n  size         5 x 3 pixels"),
            std::string::npos)
      << text.out;
}

namespace {

// Neither an escape sequence nor a bell, nor a line break before the end.
void ExpectNoControls(const std::string& text) {
  // Escape begins the sequences a terminal obeys, bell ends some of them, and a carriage return
  // lets later text overwrite the line.
  EXPECT_EQ(text.find_first_of("\a\x1b\r"), std::string::npos) << text;
  // The first line feed has to be the last character, so the text is one line at most: for "ab\n",
  // of size 3, find must give 2. Empty text passes by having none.
  EXPECT_EQ(text.find('\n'), text.empty() ? std::string::npos : text.size() - 1) << text;
}

}  // namespace

// A creator line or a file name that would set the window's title or clear
// the screen is shown escaped, by the tool, its workers and the argument
// parser; JSON gives the name exactly.
TEST(Cli, TextFromAFileOrANameReachesTheTerminalEscaped) {
  const TempFolder dir;
  // On common terminals this sequence sets the window's title. In the texts expected below each
  // control byte appears as a backslash and a letter: \e for escape, \a for bell and \n for a line
  // feed.
  const std::string title = "\x1b]0;title\a";
  WriteFile(dir / "creator.eps", Replaced(kOtherProgram, "Inkscape 1.2", title + "\x1b[2J"));
  const ProcessResult creator = RunTool({"info", (dir / "creator.eps").string()});
  EXPECT_EQ(creator.status, 1);
  EXPECT_NE(creator.err.find("(its creator is \"\\e]0;title\\a\\e[2J\")"), std::string::npos)
      << creator.err;
  ExpectNoControls(creator.err);

  // The line feed would break the message in two, and what follows it would look like a line of
  // its own.
  const std::string name = "a\nb" + title + ".eps";
  const std::string shown = (dir / "a\\nb\\e]0;title\\a.eps").string();
  WriteFile(dir / name, "hello\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"convert", (dir / name).string(), (dir / "out.png").string()},
           {"convert", "--jobs", "2", "--out-dir", (dir / "out").string(), (dir / name).string(),
            (dir / "creator.eps").string()}}) {
    SCOPED_TRACE(args[1]);
    const ProcessResult run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("meps: " + shown + ": not an EPS file"), std::string::npos) << run.err;
    std::istringstream lines(run.err);
    // getline takes the line feed away, and it is put back because ExpectNoControls wants one at
    // the end. A line feed from the name would merely split a line here and pass; the search for
    // shown above catches it, as it needs the name in one piece.
    for (std::string line; std::getline(lines, line);) ExpectNoControls(line + "\n");
  }

  // A valid picture under the same name, so that what follows looks at the output of runs that
  // succeed, which goes to stdout.
  WriteFile(dir / name, kGood);
  const ProcessResult text = RunTool({"info", (dir / name).string()});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.find(shown + "\n  size "), 0u) << text.out;
  // info writes several lines, which ExpectNoControls does not allow, so just the bell and the
  // escape are looked for.
  EXPECT_EQ(text.out.find_first_of("\a\x1b"), std::string::npos) << text.out;
  const ProcessResult json = RunTool({"info", "--json", (dir / name).string()});
  EXPECT_EQ(json.status, 0) << json.err;
  // Parsing undoes the escapes that JSON itself needs, so this compares the name as it is on disk,
  // with its line feed and control bytes.
  EXPECT_EQ(nlohmann::json::parse(json.out)["file"], (dir / name).string());

  const ProcessResult output =
      RunTool({"convert", (dir / name).string(), (dir / ("out" + title + ".png")).string()});
  EXPECT_EQ(output.status, 0) << output.err;
  // A folder under the output's name brings about a refusal that quotes the name, so the output's
  // path is checked in an error as well.
  std::filesystem::create_directory(dir / ("dir" + title + ".png"));
  const ProcessResult folder =
      RunTool({"convert", (dir / name).string(), (dir / ("dir" + title + ".png")).string()});
  EXPECT_NE(
      folder.err.find("the output " + (dir / "dir\\e]0;title\\a.png").string() + " is a directory"),
      std::string::npos)
      << folder.err;
  ExpectNoControls(folder.err);

  // Here the sequence is part of an option, so it comes back in the argument parser's own message
  // and not in one about a file.
  const ProcessResult parser = RunTool({"convert", "--sharpen" + title, "x.eps", "x.png"});
  EXPECT_EQ(parser.status, 2);
  EXPECT_NE(parser.err.find("meps: The following argument was not expected: --sharpen\\e]0;"),
            std::string::npos)
      << parser.err;
  EXPECT_EQ(parser.err.find_first_of("\a\x1b"), std::string::npos) << parser.err;
}

TEST(Cli, StandardInputAndOutput) {
  const TempFolder dir;
  WriteFile(dir / "in.eps", kGood);
  ASSERT_EQ(RunTool({"convert", (dir / "in.eps").string(), (dir / "file.pgm").string()}).status, 0);
  // The - as output has no extension to tell the format by, so --format gives it. The last
  // argument is what the tool reads from standard input.
  const ProcessResult piped = RunTool({"convert", "--format", "pgm", "-", "-"}, kGood);
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, ReadFile(dir / "file.pgm"));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"file.pgm", "in.eps"}));

  // There is no path to show, so the tool says "standard input" where a name would stand, in its
  // report and, below, in its errors.
  const ProcessResult info = RunTool({"info", "-"}, kGood);
  EXPECT_EQ(info.out.find("standard input\n  size         16 x 20 pixels"), 0u) << info.out;
  const ProcessResult bad = RunTool({"info", "-"}, "hello\n");
  EXPECT_NE(bad.err.find("meps: standard input: not an EPS file"), std::string::npos) << bad.err;
}

TEST(Cli, PartialWritesTheRowsThatArrivedAndTheRestWhite) {
  const TempFolder dir;
  WriteFile(dir / "in.eps", kGood);
  WriteFile(dir / "cut.eps", kTruncated);
  ASSERT_EQ(RunTool({"convert", (dir / "in.eps").string(), (dir / "whole.pgm").string()}).status,
            0);
  const ProcessResult run =
      RunTool({"convert", "--partial", (dir / "cut.eps").string(), (dir / "part.pgm").string()});
  // The picture is written and the status is still 1, so that a script can tell a partial picture
  // from a whole one.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("the pixel data ends early after row 5 of 20; its 15 missing rows are "
                         "white"),
            std::string::npos)
      << run.err;
  const Netpbm whole = ReadNetpbm(dir / "whole.pgm");
  const Netpbm part = ReadNetpbm(dir / "part.pgm");
  ASSERT_EQ(part.height, kHeight);
  // The first data rows are the bottom rows of the picture.
  for (int32_t y = 0; y < kHeight; ++y) {
    // The five rows that arrived are y = 15 to 19, as y < 20 - 5 is where the white begins. The
    // half row in the data would have been y = 14. It counts as missing, so its eight pixels must
    // be white too.
    for (int32_t x = 0; x < kWidth; ++x) {
      EXPECT_EQ(part.Sample(x, y), y < kHeight - 5 ? 255 : whole.Sample(x, y)) << x << "," << y;
    }
  }
}

// MEPS_KERNELS chooses the filter's table of inner loops as it loads, so a
// bug report can name the table; every one gives the same pictures.
TEST(Cli, EveryKernelTableGivesTheSamePicture) {
  const TempFolder dir;
  // Blanks between the digits and an odd number of digits a line, so that a line end also falls
  // between the two digits of one byte. An inner loop that takes many digits at once has to cope
  // with both.
  epswriter::Options spaced;
  spaced.blanksBetweenDigits = true;
  spaced.hexDigitsPerLine = 75;
  // 67 is no multiple of 16, 32 or 64, so a loop over wide registers is left with a remainder in
  // each row, which must come out the same as well.
  WriteFile(dir / "rgb.eps", epswriter::WriteEps(epswriter::Gradient(67, 9, 8, 3), spaced));
  WriteFile(dir / "cmyk.eps", epswriter::WriteEps(epswriter::Gradient(67, 9, 8, 4, true)));
  for (const char* file : {"rgb", "cmyk"}) {
    SCOPED_TRACE(file);
    const std::string input = (dir / (std::string(file) + ".eps")).string();
    // Made before the variable is set here, as the picture that each of the tables is compared
    // with.
    ASSERT_EQ(RunTool({"convert", input, (dir / "widest.pam").string()}).status, 0);
    for (const char* table : {"portable", "ssse3", "avx2", "avx512"}) {
      SCOPED_TRACE(table);
      // Set in the test's own process, from which the tool inherits its environment.
      setenv("MEPS_KERNELS", table, 1);
      const ProcessResult run = RunTool({"convert", input, (dir / "table.pam").string()});
      // Removed before the assertion: a failing ASSERT_EQ returns from the test at once, and the
      // variable would stay set for the runs of later tests.
      unsetenv("MEPS_KERNELS");
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(ReadFile(dir / "table.pam"), ReadFile(dir / "widest.pam"));
    }
  }
}

// Four-plane rows are whole or missing, wherever the data ends in them: no
// row is written with some of its inks missing.
TEST(Cli, AFourPlaneFileCutInItsLastTwoRows) {
  constexpr int32_t kPlanarWidth = 3;
  constexpr int32_t kPlanarHeight = 4;
  // Two hex digits for each of the four inks of three pixels: 24 digits, or 26 bytes with the line
  // end.
  constexpr std::size_t kRowDigits = 2 * 4 * kPlanarWidth;
  epswriter::Options options;
  options.hexDigitsPerLine = 0;
  const std::string text =
      epswriter::WriteEps(epswriter::Gradient(kPlanarWidth, kPlanarHeight, 8, 4, true), options);
  const std::string keyword = "@cc load @BMP\r\n";
  const std::size_t data = text.find(keyword) + keyword.size();
  const std::size_t rowLine = kRowDigits + 2;  // and CR LF
  const TempFolder dir;
  WriteFile(dir / "in.eps", text);
  ASSERT_EQ(RunTool({"convert", (dir / "in.eps").string(), (dir / "whole.pam").string()}).status,
            0);
  const Netpbm whole = ReadNetpbm(dir / "whole.pam");
  // Tries each cut from the start of row 2 to one byte before the last digit of row 3: bytes 52 to
  // 101 of the data, 50 files. The last row is thus never whole.
  for (std::size_t cut = data + (kPlanarHeight - 2) * rowLine;
       cut < data + (kPlanarHeight - 1) * rowLine + kRowDigits; ++cut) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut - data) + " of the data");
    // Digits are counted and not bytes, because line ends lie between the rows. A cut at byte 75
    // leaves 48 + 23 = 71 digits, and 71 / 24 gives 2 rows. At byte 76 there are 72 digits and so
    // 3 rows, although the CR LF after them is missing.
    const auto digits = static_cast<std::size_t>(std::count_if(
        text.begin() + static_cast<std::ptrdiff_t>(data),
        text.begin() + static_cast<std::ptrdiff_t>(cut), [](char c) { return std::isxdigit(c); }));
    const auto rows = static_cast<int32_t>(digits / kRowDigits);
    WriteFile(dir / "cut.eps", text.substr(0, cut));
    const std::string cutFile = (dir / "cut.eps").string();
    // Without --partial a cut file fails and leaves no output, so it is the next run, with the
    // option, that shows the rows.
    const ProcessResult plain = RunTool({"convert", cutFile, (dir / "plain.pam").string()});
    EXPECT_EQ(plain.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "plain.pam"));
    const ProcessResult partial =
        RunTool({"convert", "--partial", cutFile, (dir / "part.pam").string()});
    EXPECT_EQ(partial.status, 1);
    EXPECT_NE(partial.err.find("after row " + std::to_string(rows) + " of 4;"), std::string::npos)
        << partial.err;
    const Netpbm part = ReadNetpbm(dir / "part.pam");
    for (int32_t y = 0; y < kPlanarHeight; ++y) {
      // The data begins with the bottom row, so row y is number 3 - y in it: with two rows
      // arrived, y = 3 and y = 2 are there and the others are blank.
      const bool arrived = kPlanarHeight - 1 - y < rows;
      for (int32_t x = 0; x < kPlanarWidth; ++x) {
        for (int32_t c = 0; c < 4; ++c) {
          // White in CMYK is no ink.
          ASSERT_EQ(part.Sample(x, y, c), arrived ? whole.Sample(x, y, c) : 0)
              << x << "," << y << " ink " << c;
        }
      }
    }
  }
}

// The duotone block and the path stand before the image, so a cut in the
// pixel data leaves them readable.
TEST(Cli, ExtrasOfAFileWhosePixelDataIsCut) {
  const TempFolder dir;
  const std::string whole = ExtrasFile();
  // Keeps 200 bytes from the start of the keyword, so fewer than 190 of the pixel data, while 64 x
  // 48 pixels need 64 * 48 * 2 = 6144 digits.
  WriteFile(dir / "in.eps", whole.substr(0, whole.find("@cc load @BMP") + 200));
  const ProcessResult info = RunTool({"info", "--extras", (dir / "in.eps").string()});
  // Status 0, as the cut is no failure for a command that does not need the pixels; the same holds
  // for extras below.
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("duotone      5 bytes"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("clip path    \"Clipping Path\", 3 points"), std::string::npos)
      << info.out;
  const ProcessResult extras =
      RunTool({"extras", (dir / "in.eps").string(), (dir / "extras").string()});
  EXPECT_EQ(extras.status, 0) << extras.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "extras" / "clipping-path.svg"));
}

namespace {

// Each pixel the mean of a 2 x 2 block of picture, rounded half up.
Netpbm HalvedByHand(const Netpbm& picture) {
  // Copied whole so that the magic and whatever else the header says carry over; the sides and the
  // raster are then replaced. An odd side would lose its last row or column in the division, but
  // the pictures given here have even sides.
  Netpbm half = picture;
  half.width = picture.width / 2;
  half.height = picture.height / 2;
  half.raster.clear();
  for (int32_t y = 0; y < half.height; ++y) {
    for (int32_t x = 0; x < half.width; ++x) {
      // The four pixels of the block whose top left corner is (2x, 2y). One sample is taken from
      // each, so this serves pictures of one channel.
      const int sum = picture.Sample(2 * x, 2 * y) + picture.Sample(2 * x + 1, 2 * y) +
                      picture.Sample(2 * x, 2 * y + 1) + picture.Sample(2 * x + 1, 2 * y + 1);
      // Adding 2 before the division by 4 rounds to the nearest value: a sum of 10, a mean of 2.5,
      // gives 12 / 4 = 3, and a sum of 9, a mean of 2.25, gives 11 / 4 = 2.
      half.raster.push_back(static_cast<uint8_t>((sum + 2) / 4));
    }
  }
  return half;
}

// Compares field by field, so that a failure says whether the kind, the size or the pixels differ.
void ExpectSamePicture(const Netpbm& got, const Netpbm& expected) {
  EXPECT_EQ(got.magic, expected.magic);
  EXPECT_EQ(got.width, expected.width);
  EXPECT_EQ(got.height, expected.height);
  EXPECT_EQ(got.raster, expected.raster);
}

}  // namespace

// The decoded picture averaged, after the crop; --scale the same by factor.
TEST(Cli, ResizeAndScaleFilterTheDecodedPicture) {
  const TempFolder dir;
  const std::string in = (dir / "in.eps").string();
  WriteFile(dir / "in.eps", kGood);
  ASSERT_EQ(RunTool({"convert", in, (dir / "whole.pgm").string()}).status, 0);
  ASSERT_EQ(RunTool({"convert", "--crop", "0,0,7,9", in, (dir / "crop.pgm").string()}).status, 0);
  // 8x10 and the factor 0.5 both halve a picture of 16 x 20, so two of the outputs must equal the
  // same expected one. The crop 0,0,7,9 includes both corners and is 8 x 10 pixels, which 4x5
  // halves again.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--resize", "8x10", in, (dir / "resized.pgm").string()},
           {"--scale", "0.5", in, (dir / "scaled.pgm").string()},
           {"--crop", "0,0,7,9", "--resize", "4x5", in, (dir / "cropped.pgm").string()},
           {"--scale", "1.5", in, (dir / "larger.tif").string()}}) {
    std::vector<std::string> convert = {"convert"};
    convert.insert(convert.end(), args.begin(), args.end());
    const ProcessResult run = RunTool(convert);
    ASSERT_EQ(run.status, 0) << args.front() << ": " << run.err;
  }
  const Netpbm half = HalvedByHand(ReadNetpbm(dir / "whole.pgm"));
  ExpectSamePicture(ReadNetpbm(dir / "resized.pgm"), half);
  ExpectSamePicture(ReadNetpbm(dir / "scaled.pgm"), half);
  // The expected picture is made from the crop converted on its own, which fixes the order: first
  // the crop, in pixels of the decoded picture, and then the resizing.
  ExpectSamePicture(ReadNetpbm(dir / "cropped.pgm"), HalvedByHand(ReadNetpbm(dir / "crop.pgm")));
  // One and a half times the pixels on the same printed size: 72 * 1.5 = 108 dpi.
  EXPECT_NEAR(XDpiOf(dir / "larger.tif"), 108.0, 0.01);
}

// 1-bit pictures come out grey; the preview can be resized too.
TEST(Cli, ResizeMakesOneBitGreyAndTakesThumbnails) {
  const TempFolder dir;
  WriteFile(dir / "bilevel.eps", kBilevel);
  WriteFile(dir / "preview.eps", ExtrasFile());
  ASSERT_EQ(RunTool({"convert", "--resize", "5x4", (dir / "bilevel.eps").string(),
                     (dir / "bilevel.pam").string()})
                .status,
            0);
  const Netpbm grey = ReadNetpbm(dir / "bilevel.pam");
  // A PAM file names the kind of its samples. One that had stayed 1-bit would be BLACKANDWHITE, so
  // this shows that the averaged picture has shades between the two.
  EXPECT_EQ(grey.tupleType, "GRAYSCALE");
  EXPECT_EQ(grey.width, 5);
  EXPECT_EQ(grey.height, 4);
  const ProcessResult run = RunTool({"convert", "--thumbnail", "--scale", "0.25",
                                     (dir / "preview.eps").string(), (dir / "thumb.ppm").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // A quarter of each side of a 64 x 48 preview: 64 * 0.25 = 16 columns and 48 * 0.25 = 12 rows.
  EXPECT_EQ(ReadNetpbm(dir / "thumb.ppm").width, 16);
  EXPECT_EQ(ReadNetpbm(dir / "thumb.ppm").height, 12);
}

TEST(Cli, WorkersResizeToo) {
  const TempFolder dir;
  WriteFile(dir / "a.eps", kGood);
  WriteFile(dir / "b.eps", epswriter::WriteEps(epswriter::Gradient(5, 3, 8, 3)));
  for (const char* option : {"--resize", "--scale"}) {
    SCOPED_TRACE(option);
    const std::filesystem::path out = dir / option;
    const ProcessResult run =
        RunTool({"convert", "--out-dir", out.string(), "--format", "pam", "--jobs", "2", option,
                 option == std::string("--resize") ? "3x2" : "3", (dir / "a.eps").string(),
                 (dir / "b.eps").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const bool bySize = option == std::string("--resize");
    // --resize gives both files the same 3 x 2 pixels, whatever their shape. --scale goes by each
    // picture's own sides: 16 columns times 3 are 48, and 3 rows times 3 are 9.
    EXPECT_EQ(ReadNetpbm(out / "a.pam").width, bySize ? 3 : 48);
    EXPECT_EQ(ReadNetpbm(out / "b.pam").height, bySize ? 2 : 9);
  }
}

// The bar is drawn only on a terminal, so the tool runs under script(1)'s
// pseudo-terminal here.
TEST(Cli, ProgressOnATerminalCoversReadingWritingAndABatch) {
  const TempFolder dir;
  WriteFile(dir / "a.eps", kGood);
  WriteFile(dir / "b.eps", kGood);
  const auto onTerminal = [](const std::string& command) {
    // script copies what the terminal shows to its stdout, so the bar the tool draws on stderr
    // arrives in out. -e hands on the command's exit status, and /dev/null takes the log. The
    // command is one string that a shell splits, so the paths in it must hold no blanks.
    return RunProgram(MEPS_SCRIPT, {"-qec", command, "/dev/null"});
  };
  const ProcessResult one = onTerminal(std::string(MEPS_TOOL) + " convert " +
                                       (dir / "a.eps").string() + " " + (dir / "a.png").string());
  ASSERT_EQ(one.status, 0) << one.out;
  EXPECT_NE(one.out.find("a.eps reading ["), std::string::npos) << one.out;
  // Thirty marks fill the bar, so the display has to follow the writing to its end and not merely
  // begin.
  EXPECT_NE(one.out.find("a.eps writing png [" + std::string(30, '#') + "] 100%"),
            std::string::npos)
      << one.out;
  const ProcessResult batch =
      onTerminal(std::string(MEPS_TOOL) + " convert --jobs 2 --out-dir " + (dir / "out").string() +
                 " " + (dir / "a.eps").string() + " " + (dir / "b.eps").string());
  ASSERT_EQ(batch.status, 0) << batch.out;
  EXPECT_NE(batch.out.find("100% of "), std::string::npos) << batch.out;
  EXPECT_NE(batch.out.find("2 of 2 files done"), std::string::npos) << batch.out;
  // The same command without a terminal leaves stderr empty, so nothing of the bar gets into a log
  // or a pipe.
  EXPECT_EQ(RunTool({"convert", (dir / "a.eps").string(), (dir / "c.png").string()}).err, "");
}

namespace {

// Larger than the smallest --memory, 1M, in each of the kinds that are
// placed or converted differently.
struct LargeCase {
  // The extension chooses the format. The name also labels the case in a failure and ends the name
  // of the second output.
  const char* output;
  int32_t sampleBits;
  int32_t channels;
};

// PGM, PPM and PAM of grey, RGB and CMYK take the rows as they come,
// without a picture held: the PNG and TIFF cases hold one.
const LargeCase kLargeCases[] = {
    {"rgb.ppm", 8, 3},  // 24-bit rows reversed
    {"rgb.png", 8, 3},
    {"grey.tif", 8, 1},
    {"cmyk.png", 8, 4},  // converted to RGB in place
    {"cmyk.tif", 8, 4},
    {"grey.pgm", 8, 1},
    {"rgb.jpg", 8, 3},  // coded as the rows come within the limit
    {"grey.jpg", 8, 1},
    // Last: the test goes on with its file, which must be held as a picture.
    {"bilevel.pam", 1, 1},  // inverted rows, widened to a byte a pixel
};

// The tool through sh, with a file size limit or another TMPDIR.
ProcessResult RunToolUnder(const std::string& setup, const std::vector<std::string>& args) {
  // sh takes the word after the script as $0 and the rest as "$@", which passes each argument on
  // unsplit. setup is shell code and not quoted, so a path put into it must hold no blanks. With
  // exec the tool takes over the shell's limits and exported variables, and the status returned is
  // its own.
  std::vector<std::string> words = {"-c", setup + "; exec \"$0\" --quiet \"$@\"", MEPS_TOOL};
  words.insert(words.end(), args.begin(), args.end());
  return RunProgram("/bin/sh", words);
}

}  // namespace

// A picture past --memory lives in a mapped file; the outputs are the same
// to the byte, alone and in a batch of workers.
TEST(Cli, PicturesPastTheMemoryLimitComeOutTheSame) {
  const TempFolder dir;
  for (const LargeCase& c : kLargeCases) {
    SCOPED_TRACE(c.output);
    // Chosen so that each picture has 1000 * 1200 = 1200000 bytes of samples, more than the
    // 1048576 of 1M: 1200 rows for grey, 400 for RGB, 300 for CMYK and 9600 for one bit a pixel.
    const int32_t height = 8 * 1200 / (c.sampleBits * c.channels);
    const std::string eps = (dir / "in.eps").string();
    WriteFile(eps,
              epswriter::WriteEps(epswriter::Gradient(1000, height, c.sampleBits, c.channels)));
    const std::string plain = (dir / c.output).string();
    ASSERT_EQ(RunTool({"convert", eps, plain}).status, 0);
    // The limit is the one difference in the picture's path from the plain run above; the name
    // gets "mapped" in front, which keeps its extension and so its format.
    const ProcessResult mapped =
        RunTool({"convert", "--memory", "1M", "--sync", eps, (dir / "mapped").string() + c.output});
    ASSERT_EQ(mapped.status, 0) << mapped.err;
    EXPECT_EQ(ReadFile((dir / "mapped").string() + c.output), ReadFile(plain));
    // --format takes the extension without its dot, and the output is named after in.eps, so the
    // case rgb.ppm is read back from out/in.ppm.
    const ProcessResult batch =
        RunTool({"convert", "--jobs", "2", "--memory", "1M", "--sync", "--format",
                 plain.substr(plain.rfind('.') + 1), "--out-dir", (dir / "out").string(), eps});
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(ReadFile(dir / "out" / ("in" + plain.substr(plain.rfind('.')))), ReadFile(plain));
  }
  // The file is made in TMPDIR: one that does not exist shows it is used.
  const ProcessResult nowhere = RunToolUnder(
      "TMPDIR=" + (dir / "missing").string() + "; export TMPDIR",
      {"convert", "--memory", "1M", (dir / "in.eps").string(), (dir / "x.pam").string()});
  EXPECT_EQ(nowhere.status, 1);
  // The figure is that of the last case, which the loop left in in.eps: 1000 x 9600 pixels at
  // eight to a byte.
  EXPECT_NE(nowhere.err.find("cannot hold the picture's 1200000 bytes in a file in " +
                             (dir / "missing").string()),
            std::string::npos)
      << nowhere.err;
}

// A batch's workers share --memory: two at once hold half each, so that a
// picture one could hold goes to a file in TMPDIR, which is missing here.
TEST(Cli, ABatchsWorkersShareTheMemoryLimit) {
  const TempFolder dir;
  // 1200000 bytes of grey: less than the whole limit of 2M, which is 2097152, and more than half
  // of it, 1048576.
  const std::string picture = epswriter::WriteEps(epswriter::Gradient(1000, 1200, 8, 1));
  WriteFile(dir / "a.eps", picture);
  WriteFile(dir / "b.eps", picture);
  const std::string missing = "TMPDIR=" + (dir / "missing").string() + "; export TMPDIR";
  const std::vector<std::string> batch = {"convert",
                                          "--memory",
                                          "2M",
                                          "--out-dir",
                                          (dir / "out").string(),
                                          (dir / "a.eps").string(),
                                          (dir / "b.eps").string()};
  std::vector<std::string> inTurn = batch;
  // The option goes in after "convert", which has to stay the first word.
  inTurn.insert(inTurn.begin() + 1, {"--jobs", "1"});
  // One file at a time has the whole limit to itself and fits, so that no file is needed and the
  // missing folder goes unnoticed.
  EXPECT_EQ(RunToolUnder(missing, inTurn).status, 0);
  std::vector<std::string> twoAtOnce = batch;
  twoAtOnce.insert(twoAtOnce.begin() + 1, {"--jobs", "2"});
  // With two jobs each worker has 1048576 bytes for a picture of 1200000 and turns to a file,
  // which cannot be made in the missing folder.
  const ProcessResult shared = RunToolUnder(missing, twoAtOnce);
  EXPECT_EQ(shared.status, 1);
  EXPECT_NE(shared.err.find("cannot hold the picture's 1200000 bytes in a file in " +
                            (dir / "missing").string()),
            std::string::npos)
      << shared.err;
}

TEST(Cli, MemoryTakesASize) {
  const TempFolder dir;
  WriteFile(dir / "in.eps", kGood);
  // In turn: less than the smallest limit, an unknown unit, a unit without a number, a sign, and a
  // number too large for 64 bits, as 99999999999 * 2^40 is about 1.1 * 10^23 and 2^64 about 1.8 *
  // 10^19.
  for (const char* size : {"512K", "1x", "M", "-1M", "99999999999T"}) {
    SCOPED_TRACE(size);
    const ProcessResult run =
        RunTool({"convert", "--memory", size, (dir / "in.eps").string(), (dir / "o.pgm").string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(std::string("--memory ") + size + ": "), std::string::npos) << run.err;
  }
  // The unit is taken in lower case too.
  EXPECT_EQ(
      RunTool({"convert", "--memory", "2g", (dir / "in.eps").string(), (dir / "o.pgm").string()})
          .status,
      0);
}

// A whole picture that PGM, PPM or PAM holds as the filter delivers it is
// written row by row, in bands, as the rows come; the same file as from the
// picture held whole, which a crop of every pixel makes. Rows come bottom up,
// and top down in a file with a duotone block.
TEST(Cli, RowsWrittenAsTheyComeMakeTheFileOfTheWholePicture) {
  struct RowCase {
    epswriter::Image image;
    bool duotone;
    const char* output;
  };
  // Grey and RGB come in both row orders. The first case has far more rows than the others. In the
  // fifth one row alone is 350000 * 3 = 1050000 bytes, a little over 1 MiB.
  const RowCase cases[] = {
      {epswriter::Gradient(37, 2100, 8, 1), false, "more-rows-than-a-band.pgm"},
      {epswriter::Gradient(33, 45, 8, 1), true, "top-down.pgm"},
      {epswriter::Gradient(29, 31, 8, 3), false, "rgb.ppm"},
      {epswriter::Gradient(29, 31, 8, 3), true, "rgb-top-down.pam"},
      {epswriter::Gradient(350000, 3, 8, 3), false, "a-row-past-a-band.pam"},
      {epswriter::Gradient(41, 23, 8, 4), false, "cmyk.pam"},
      {epswriter::Gradient(41, 23, 8, 4, true), false, "cmyk-planes.pam"},
      {epswriter::Gradient(41, 23, 8, 1), false, "grey.pam"},
  };
  const TempFolder dir;
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.output);
    epswriter::Options options;
    // What the three bytes say does not matter here; that there is a block is what turns the order
    // of the rows.
    if (c.duotone) options.duotone = std::vector<uint8_t>{'d', 'u', 'o'};
    const std::string eps = (dir / "in.eps").string();
    WriteFile(eps, epswriter::WriteEps(c.image, options));
    const std::string streamed = (dir / c.output).string();
    const ProcessResult run = RunTool({"convert", eps, streamed});
    ASSERT_EQ(run.status, 0) << run.err;
    // A crop includes both its corners, so for the first case 0,0,36,2099 covers all of its 37 x
    // 2100 pixels. It cuts nothing away but makes the tool take the other path to the same file.
    const std::string every =
        "0,0," + std::to_string(c.image.width - 1) + "," + std::to_string(c.image.height - 1);
    const std::string held = (dir / "held").string() + c.output;
    ASSERT_EQ(RunTool({"convert", "--crop", every, eps, held}).status, 0);
    // Compared inside EXPECT_TRUE, so that a difference does not print two files of up to a
    // megabyte.
    EXPECT_TRUE(ReadFile(streamed) == ReadFile(held));
  }
}

// Writes that fail past the file size limit (EFBIG, as a full disk fails)
// leave the old output as it was and no temporary file; so does a picture
// whose mapped file cannot grow.
TEST(Cli, AFailingWriteLeavesTheOldOutput) {
  const TempFolder dir;
  WriteFile(dir / "in.eps", epswriter::WriteEps(epswriter::Gradient(1000, 1200, 8, 1)));
  const std::string limit = "ulimit -f 64";  // 32 KiB: the input reads, no output fits
  struct FailingCase {
    std::vector<std::string> args;  // names of files in the folder last
    const char* message;
  };
  // The first three fail while the output is written. In the last the picture's 1200000 bytes
  // exceed the limit of 1M, and it is the file meant to hold them that cannot grow.
  const FailingCase cases[] = {
      {{"convert", "in.eps", "out.pgm"}, "cannot write"},
      {{"convert", "--compression", "none", "in.eps", "out.tif"}, "cannot write"},
      {{"convert", "--sync", "in.eps", "out.ppm"}, "File too large"},
      {{"convert", "--memory", "1M", "in.eps", "out.png"}, "cannot hold the picture's"},
  };
  for (const FailingCase& c : cases) {
    std::vector<std::string> args = c.args;
    // The bare name is kept for the label and the listing, before the arguments get the folder in
    // front.
    const std::string output = args.back();
    SCOPED_TRACE(output + " " + c.message);
    // The last two arguments are the input and the output; the options before them stay as they
    // are.
    for (std::size_t i = args.size() - 2; i < args.size(); ++i) args[i] = (dir / args[i]).string();
    WriteFile(args.back(), "old");
    const ProcessResult run = RunToolUnder(limit, args);
    // Writing past the limit also raises SIGXFSZ, which ends a process that neither ignores nor
    // handles it. A status of 1 with a message shows that the tool lives on to report the failure.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(ReadFile(args.back()) == "old");
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.eps", output})) << run.err;
    // The next case expects nothing in the folder but in.eps and its own output, so this one has
    // to go.
    std::filesystem::remove(args.back());
  }
}
