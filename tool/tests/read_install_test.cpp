// libmeps-read as its users get it: installed beside the filter with its
// header, meps-read.pc and MEPS::read; a C program built against the
// install with pkg-config and with find_package, whose pictures of every
// example equal those meps convert writes; and the C API guide's first
// program, built against the library and run.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/netpbm.h"
#include "tool/tests/install_prefix.h"
#include "tool/tests/tool_run.h"

namespace {

// Each entry of this folder counts as an example, so a file added here must also yield a whole, a
// cropped and a resampled picture or be named among the refused.
const std::filesystem::path kExamples = MEPS_SOURCE_DIR "/examples";

// Single quotes keep blanks and dollar signs literal in a shell command. The path must hold no
// single quote itself.
std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// Compiles and links a C program by a shell command line, as a user types
// it: this build's compiler and flags (a sanitized library needs its
// runtime), warnings as errors, then the words given.
void CompileC(const std::filesystem::path& source, const std::filesystem::path& program,
              const std::string& words, const std::vector<std::string>& variables = {}) {
  // The words go in unquoted, so the shell splits them and expands a $(...) in them. They follow
  // the source because a linker that works from left to right takes from a library only what is
  // already needed.
  const std::string command = std::string(MEPS_C_COMPILER) + " " + MEPS_C_FLAGS +
                              " -std=c11 -Wall -Wextra -Werror " + Quoted(source) + " -o " +
                              Quoted(program) + " " + words + " " + MEPS_EXE_LINKER_FLAGS;
  const ProcessResult compile = RunWith(variables, "/bin/sh", {"-c", command});
  // A failed ASSERT returns from this function only; the caller carries on unless it checks for
  // the failure.
  ASSERT_EQ(compile.status, 0) << command << "\n" << compile.out << compile.err;
}

// Splits at any run of whitespace, so a path with a blank in it would come apart. Blank text gives
// no words.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A final newline adds no empty line: "a\nb\n" gives two lines, while an empty line in between is
// kept.
std::vector<std::string> Lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ReadInstall, LaysOutTheLibraryBesideTheFilterWithItsPackageFiles) {
  for (const char* path : {"lib/libmeps-read.so.0", "lib/libmeps.so.0", "include/meps/read.h",
                           "lib/pkgconfig/meps-read.pc"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(Installed(path))) << path;
  }
  // read_symlink gives the link's stored text, so this also requires a relative link, one that
  // still holds when the folder is moved.
  EXPECT_EQ(std::filesystem::read_symlink(Installed("lib/libmeps-read.so")), "libmeps-read.so.0");
  const ProcessResult dynamic =
      RunProgram(MEPS_READELF, {"-d", Installed("lib/libmeps-read.so.0")});
  // A program linked against the library records this name, and the loader looks for it at run
  // time, so it must match the installed file name.
  EXPECT_NE(dynamic.out.find("Library soname: [libmeps-read.so.0]"), std::string::npos)
      << dynamic.out;
  EXPECT_NE(ReadFile(Installed("lib/cmake/MEPS/MEPSTargets.cmake")).find("MEPS::read"),
            std::string::npos);

  const std::vector<std::string> variables = {"PKG_CONFIG_PATH=" + Installed("lib/pkgconfig")};
  const ProcessResult required =
      RunWith(variables, MEPS_PKG_CONFIG, {"--print-requires", "meps-read"});
  EXPECT_EQ(required.status, 0) << required.err;
  // Empty output means that the package names no public requirement: a user asks for meps-read
  // alone.
  EXPECT_EQ(required.out, "");
  const auto flags = [&](const char* which) {
    return Words(RunWith(variables, MEPS_PKG_CONFIG, {which, "meps-read"}).out);
  };
  const std::vector<std::string> libs = flags("--libs");
  // The checks below index into the words, so a wrong count has to end the test here.
  ASSERT_EQ(libs.size(), 2u);
  EXPECT_TRUE(libs[0].starts_with("-L"));
  // The first two characters are the -L or -I of the flag. equivalent compares the folders
  // themselves, so another spelling of the same path still passes.
  EXPECT_TRUE(std::filesystem::equivalent(libs[0].substr(2), Installed("lib")));
  EXPECT_EQ(libs[1], "-lmeps-read");
  const std::vector<std::string> cflags = flags("--cflags");
  ASSERT_EQ(cflags.size(), 1u);
  EXPECT_TRUE(std::filesystem::equivalent(cflags[0].substr(2), Installed("include")));
}

// read_examples against the install: the flags pkg-config gives, and a run
// path to the install's library folder, as a program outside the system's
// folders needs.
std::filesystem::path BuildWithPkgConfig(const TempFolder& build) {
  const std::filesystem::path program = build / "read_examples";
  // The pkg-config call is expanded by the shell within CompileC, which is why PKG_CONFIG_PATH is
  // handed on as a variable of that shell.
  CompileC(
      MEPS_SOURCE_DIR "/read/tests/read_examples.c", program,
      "$(" MEPS_PKG_CONFIG " --cflags --libs meps-read) -Wl,-rpath," + Quoted(Installed("lib")),
      {"PKG_CONFIG_PATH=" + Installed("lib/pkgconfig")});
  return program;
}

// Configures and builds a small CMake project that finds the package through CMAKE_PREFIX_PATH.
// The checks are EXPECT because ASSERT needs a function returning void; after a failure the path
// is still returned, and the caller's run then has no program to start.
std::filesystem::path BuildWithFindPackage(const TempFolder& build) {
  const ProcessResult configure = RunProgram(
      MEPS_CMAKE, {"-S", MEPS_SOURCE_DIR "/read/tests/consumer", "-B", build.Path().string(), "-G",
                   "Ninja", "-DCMAKE_C_COMPILER=" MEPS_C_COMPILER, "-DCMAKE_C_FLAGS=" MEPS_C_FLAGS,
                   "-DCMAKE_EXE_LINKER_FLAGS=" MEPS_EXE_LINKER_FLAGS,
                   "-DCMAKE_PREFIX_PATH=" + Prefix().string()});
  EXPECT_EQ(configure.status, 0) << configure.out << configure.err;
  const ProcessResult compile = RunProgram(MEPS_CMAKE, {"--build", build.Path().string()});
  EXPECT_EQ(compile.status, 0) << compile.out << compile.err;
  return build / "read_examples";
}

struct ReadConsumerCase {
  const char* name;
  // The program lies inside the folder passed in, so that folder must outlive every run of it.
  std::filesystem::path (*build)(const TempFolder&);
};

// googletest finds this by the argument's type and prints the name in place of the struct's raw
// bytes.
void PrintTo(const ReadConsumerCase& c, std::ostream* out) {
  *out << c.name;
}

class ReadConsumer : public testing::TestWithParam<ReadConsumerCase> {};

void ExpectSamePicture(const std::filesystem::path& ours, const std::filesystem::path& tools) {
  const Netpbm a = ReadNetpbm(ours);
  const Netpbm b = ReadNetpbm(tools);
  EXPECT_EQ(a.magic, b.magic);
  EXPECT_EQ(a.tupleType, b.tupleType);
  EXPECT_EQ(a.maxval, b.maxval);
  EXPECT_EQ(a.depth, b.depth);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  // Compared with == inside EXPECT_TRUE so that a mismatch doesn't print both rasters in full.
  EXPECT_TRUE(a.raster == b.raster) << "the pixels differ";
}

// What read_examples must write: every example whole, cropped and
// resampled, the one with a preview's thumbnail, and the CMYK one in sRGB.
std::set<std::string> ExpectedOutputs() {
  // For rgb.eps the loop adds rgb-whole.pam, rgb-crop.pam and rgb-resample.pam. With n examples of
  // distinct stems the set has 3n + 2 names.
  std::set<std::string> names = {"duotone-clip-preview-thumbnail.pam", "cmyk-srgb.ppm"};
  for (const auto& entry : std::filesystem::directory_iterator(kExamples)) {
    for (const char* part : {"-whole.pam", "-crop.pam", "-resample.pam"}) {
      names.insert(entry.path().stem().string() + part);
    }
  }
  return names;
}

// Each line names a file it wrote, then the input and the options that make
// the same with meps convert; or, after "refused", one that neither writes.
TEST_P(ReadConsumer, WritesThePicturesMepsConvertWritesOfEveryExample) {
  const TempFolder build;
  const std::filesystem::path program = GetParam().build(build);
  // Both sides write files of the same names, so each gets a folder of its own.
  const TempFolder ours;
  const TempFolder tools;
  // The program takes the output folder first, then all the inputs in one run.
  std::vector<std::string> args = {ours.Path().string()};
  for (const auto& entry : std::filesystem::directory_iterator(kExamples)) {
    args.push_back(entry.path().string());
  }
  const ProcessResult run = RunProgram(program.string(), args);
  ASSERT_EQ(run.status, 0) << run.err;
  std::set<std::string> written;
  std::set<std::string> refused;
  for (const std::string& line : Lines(run.out)) {
    SCOPED_TRACE(line);
    std::vector<std::string> words = Words(line);
    const bool refuse = !words.empty() && words[0] == "refused";
    if (refuse) words.erase(words.begin());
    // The swap below needs an output name and an input. An empty line has no words and fails here.
    ASSERT_GE(words.size(), 2u);
    const std::string name = words[0];
    words[0] = (tools / name).string();
    // Turns the line into a command: "NAME INPUT OPTION" becomes "TOOLS/NAME INPUT OPTION", then
    // "INPUT TOOLS/NAME OPTION", and with the insert "convert INPUT TOOLS/NAME OPTION".
    std::swap(words[0], words[1]);
    words.insert(words.begin(), "convert");
    const ProcessResult convert = RunTool(words);
    if (refuse) {
      // The tool has to turn down the same request with status 2; there is no picture to compare.
      EXPECT_EQ(convert.status, 2) << convert.err;
      refused.insert(name);
      continue;
    }
    ASSERT_EQ(convert.status, 0) << convert.err;
    ExpectSamePicture(ours / name, tools / name);
    written.insert(name);
  }
  // The filter resamples no 4-bit picture.
  EXPECT_EQ(refused, std::set<std::string>{"grey4-resample.pam"});
  // ExpectedOutputs lists a resampled picture for every example, the refused one too. Merging the
  // two sets first means that each name must be accounted for, and that an unexpected one fails as
  // well.
  written.insert(refused.begin(), refused.end());
  EXPECT_EQ(written, ExpectedOutputs());
}

INSTANTIATE_TEST_SUITE_P(ReadInstall, ReadConsumer,
                         testing::Values(ReadConsumerCase{"PkgConfig", &BuildWithPkgConfig},
                                         ReadConsumerCase{"FindPackage", &BuildWithFindPackage}),
                         [](const auto& param) { return std::string(param.param.name); });

// The guide's first C block, a complete program.
std::string FirstCBlock() {
  const std::string guide = ReadFile(MEPS_SOURCE_DIR "/docs/c-api.md");
  const std::string fence = "```c\n";
  const std::size_t start = guide.find(fence);
  if (start == std::string::npos) throw std::runtime_error("docs/c-api.md has no C block");
  const std::size_t body = start + fence.size();
  // The + 1 keeps the newline before the closing fence. In "```c\nint x;\n```" body is 5 and the
  // match is at 11, so 7 characters are taken: "int x;\n". With no closing fence, npos + 1 is 0,
  // the count wraps to a huge number and substr takes the rest of the guide.
  return guide.substr(body, guide.find("\n```", body) + 1 - body);
}

// The guide's program, built against the library in this build.
class CApiGuide : public testing::Test {
 protected:
  // Runs before each test with a fresh folder, so each test compiles the program anew. When the
  // compile fails, googletest skips the test's body, as the failure is a fatal one.
  void SetUp() override {
    const std::filesystem::path source = m_dir / "first.c";
    WriteFile(source, FirstCBlock());
    CompileC(source, Program(),
             "-I" + Quoted(MEPS_SOURCE_DIR "/read/include") + " " + Quoted(MEPS_READ_LIBRARY) +
                 " -Wl,-rpath," + Quoted(std::filesystem::path(MEPS_READ_LIBRARY).parent_path()));
  }

  std::string Program() const { return (m_dir / "first").string(); }

  // The top left pixel of meps convert's PPM of the file.
  std::string TopLeftPixel(const std::string& file) const {
    // One name serves every call, so the file is removed once it has been read.
    const std::filesystem::path ppm = m_dir / "tool.ppm";
    const ProcessResult convert = RunTool({"convert", "--force", file, ppm.string()});
    EXPECT_EQ(convert.status, 0) << convert.err;
    const Netpbm picture = ReadNetpbm(ppm);
    std::filesystem::remove(ppm);
    // Joins the three channels as decimal numbers with single blanks, the form in which the
    // guide's program prints them.
    return std::to_string(picture.Sample(0, 0, 0)) + " " + std::to_string(picture.Sample(0, 0, 1)) +
           " " + std::to_string(picture.Sample(0, 0, 2));
  }

  TempFolder m_dir;
};

struct GuideCase {
  const char* file;
  std::vector<std::string> facts;  // lines of what it prints
};

TEST_F(CApiGuide, TheFirstProgramPrintsWhatItReadOfAFile) {
  // Only the first case spells out most of the report; the others list just the lines that set
  // their file apart.
  const GuideCase cases[] = {
      {"rgb.eps",
       {"size          64 x 48 pixels", "depth         24 bits per pixel (RGB)",
        "resolution    72.00 x 72.00 dpi", "previews      none", "duotone       no",
        "clipping path no"}},
      {"cmyk.eps", {"depth         32 bits per pixel (CMYK)"}},
      {"grey4.eps", {"depth         4 bits per pixel (4-bit grey)"}},
      {"bilevel.eps", {"depth         1 bit per pixel (black and white)"}},
      {"duotone-clip-preview.eps",
       {"previews      TIFF, 3254 bytes at offset 7918", "duotone       yes", "clipping path yes"}},
  };
  for (const GuideCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = (kExamples / c.file).string();
    const ProcessResult run = RunProgram(Program(), {file});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> facts = c.facts;
    // The colour comes from the tool, so the library and the tool must agree on it. Every file
    // listed here has to be 64 x 48.
    facts.push_back("decoded       64 x 48 as RGB, the top left pixel " + TopLeftPixel(file));
    const std::vector<std::string> lines = Lines(run.out);
    for (const std::string& fact : facts) {
      // Compares whole lines, so the padding between label and value counts. Their order doesn't,
      // and further lines in the output are ignored.
      EXPECT_NE(std::find(lines.begin(), lines.end(), fact), lines.end()) << fact << "\n"
                                                                          << run.out;
    }
  }
}

TEST_F(CApiGuide, TheFirstProgramSaysWhatWentWrong) {
  const ProcessResult usage = RunProgram(Program(), {});
  // Status 2 stands for a wrong call, status 1 below for a file that can't be read as EPS.
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage:"), std::string::npos) << usage.err;

  const std::filesystem::path notes = m_dir / "notes.txt";
  WriteFile(notes, "a text file\n");
  const ProcessResult text = RunProgram(Program(), {notes.string()});
  EXPECT_EQ(text.status, 1);
  // Nothing may reach standard output before the file has proved to be EPS; the message, led by
  // the path as it was given, goes to standard error.
  EXPECT_EQ(text.out, "");
  EXPECT_NE(text.err.find(notes.string() + ": not an EPS file"), std::string::npos) << text.err;
}

}  // namespace
