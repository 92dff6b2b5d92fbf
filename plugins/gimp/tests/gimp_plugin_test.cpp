// The plug-in as GIMP runs it: one gimp-console batch over every file,
// with a throwaway GIMP folder whose plug-in path puts the built plug-in
// beside GIMP's own. Each batch command loads one file and writes what
// GIMP holds (facts, a PNM export, an XCF for the parasites); the checks
// then read those against meps convert and the reading library. A failed
// load stops its command, and GIMP prints the plug-in's words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "meps/read.h"
#include "testing/loader_testing.h"
#include "testing/netpbm.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Script-Fu keeps no definition from one batch command to the next, so
// every command starts with these. (report image name) writes name.facts,
// name.pnm and name.xcf.
constexpr const char* kPrelude = R"scm(
(define (put port . items)
  (for-each (lambda (x) (display x port) (display " " port)) items)
  (newline port))
(define (report-path port v)
  (put port "path" (car (gimp-item-get-name v)))
  (for-each (lambda (s)
              (let ((points (gimp-vectors-stroke-get-points v s)))
                (apply put port "stroke" (cadddr points) (vector->list (caddr points)))))
            (vector->list (cadr (gimp-vectors-get-strokes v)))))
(define (report image base)
  (let ((port (open-output-file (string-append base ".facts")))
        (drawable (car (gimp-image-get-active-drawable image)))
        (resolution (gimp-image-get-resolution image)))
    (put port "size" (car (gimp-image-width image)) (car (gimp-image-height image)))
    (put port "base" (car (gimp-image-base-type image)))
    (put port "resolution" (car resolution) (cadr resolution))
    (put port "layers" (car (gimp-image-get-layers image)))
    (for-each (lambda (v) (report-path port v))
              (vector->list (cadr (gimp-image-get-vectors image))))
    (close-output-port port)
    (file-pnm-save RUN-NONINTERACTIVE image drawable (string-append base ".pnm")
                   (string-append base ".pnm") 1)
    (gimp-xcf-save RUN-NONINTERACTIVE image drawable (string-append base ".xcf")
                   (string-append base ".xcf"))))
(define (load file) (car (gimp-file-load RUN-NONINTERACTIVE file file)))
)scm";

// GIMP's PNM export in RGB: a grey PGM's level in each channel.
std::vector<uint8_t> Rgb(const Netpbm& picture) {
  // Rows run from the top and the three channels lie side by side, the layout of a PPM raster, so
  // ExpectLoaded can compare the two vectors whole. A one-channel level of 128 becomes 128, 128,
  // 128.
  std::vector<uint8_t> rgb;
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      for (int32_t c = 0; c < 3; ++c) {
        // In a PBM a set bit is black, the reverse of a grey level, so 1 turns into 0 and 0 into
        // 255.
        if (picture.magic == "P4") {
          rgb.push_back(picture.Sample(x, y) != 0 ? 0 : 255);
        } else {
          rgb.push_back(static_cast<uint8_t>(picture.Sample(x, y, picture.depth == 1 ? 0 : c)));
        }
      }
    }
  }
  return rgb;
}

// name.facts: each line's first word, and the words after it.
using Facts = std::multimap<std::string, std::vector<std::string>>;

// Splits at white space, so a value with a space in it comes back as several words. Lines with the
// same key stay in the order they were written, which the clipping path test needs to match
// strokes by index. An empty result is how the tests recognise a load that wrote no facts.
Facts ReadFacts(const fs::path& path) {
  std::istringstream text(ReadFile(path));
  Facts facts;
  std::string line;
  while (std::getline(text, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    std::vector<std::string> rest;
    for (std::string word; words >> word;) rest.push_back(word);
    facts.emplace(key, rest);
  }
  return facts;
}

// Gives one line's words, for keys that occur once; a key that repeats, such as "stroke", needs
// equal_range to get every line. A key that is absent and a key with no words after it both give
// an empty vector.
std::vector<std::string> Fact(const Facts& facts, const std::string& key) {
  const auto found = facts.find(key);
  return found != facts.end() ? found->second : std::vector<std::string>{};
}

struct Parasite {
  bool found = false;
  uint32_t flags = 0;
  std::string bytes;
};

// Reads four bytes from at, which the caller must know to lie inside the string. The cast keeps a
// byte of 128 or more from being sign-extended where char is signed. The bytes 0, 0, 1, 2 give
// 258.
uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// An image parasite as XCF keeps it: its name with the NUL, its flags,
// its size and its bytes. Only persistent parasites are saved.
Parasite XcfParasite(const fs::path& xcf, const std::string& name) {
  const std::string bytes = ReadFile(xcf);
  // The appended NUL makes the match end where the name ends, so a longer name that merely begins
  // the same way is not taken for this one.
  const std::string key = name + '\0';
  const std::size_t at = bytes.find(key);
  Parasite parasite;
  // The 8 bytes are the flags and the size, four each. Both must fit before BigEndian reads them,
  // and the same check keeps the start given to substr below within the string.
  if (at == std::string::npos || at + key.size() + 8 > bytes.size()) return parasite;
  const std::size_t fields = at + key.size();
  parasite.found = true;
  parasite.flags = BigEndian(bytes, fields);
  // substr stops at the end of the file, so a size that claims too much gives fewer bytes and the
  // comparison in the test fails, with no read past the end.
  parasite.bytes = bytes.substr(fields + 8, BigEndian(bytes, fields + 4));
  return parasite;
}

// The name serves both as the EPS file's name in the folder and as the base name of what GIMP
// writes for it, so it must differ from every other name the setup uses there.
struct FileCase {
  const char* name;
  epswriter::Image image;
  epswriter::Options options;
};

// A closed subpath that returns to its start, given in page points of a
// picture 1:1 at 72 dpi (the bitmap one point inside the box).
epswriter::ClippingPath ReturningPath() {
  // Four operators but three distinct points: the last line ends at 3, 3, where the move began.
  // AClosedSubpathEndsBeforeItsStartAgain counts on exactly this shape.
  epswriter::ClippingPath path;
  path.operators = {
      {'m', {3, 3}, false}, {'l', {13, 3}, false}, {'l', {13, 9}, false}, {'l', {3, 3}, true}};
  return path;
}

// The setup calls this to write the files and a test calls it again for their names, so it must
// return the same list each time. Other tests rely on single cases by name: "grey2" has the
// clipping path, "rgb" the duotone block, and "grey8" must stay without one.
std::vector<FileCase> DepthCases() {
  using epswriter::Gradient;
  epswriter::Options dpi150;
  dpi150.dpi = 150;
  epswriter::Options duotone;
  // The zero bytes inside the block matter: a copy that treated it as a C string would come out
  // short and fail the parasite comparison.
  duotone.duotone = std::vector<uint8_t>{0, 1, 2, 0, 'd', 'u', 'o', 0, 255, 7};
  epswriter::Options lf;
  lf.lineEnd = epswriter::LineEnd::Lf;
  epswriter::Options returning;
  returning.clippingPath = ReturningPath();
  epswriter::Options preview;
  preview.tiffPreview = true;
  preview.version = "12.5";
  return {
      {"bilevel", Gradient(37, 11, 1, 1), {}},
      {"grey2", Gradient(19, 7, 2, 1), returning},
      {"grey4", Gradient(21, 9, 4, 1), dpi150},
      {"grey8", Gradient(23, 13, 8, 1), lf},
      {"rgb", Gradient(29, 17, 8, 3), duotone},
      {"cmyk", Gradient(15, 10, 8, 4), preview},
      {"cmyk_four_plane", Gradient(16, 9, 8, 4, true), {}},
  };
}

const char* const kExamples[] = {"bilevel",  "cmyk",  "duotone-clip-preview",
                                 "gradient", "grey4", "rgb"};

// The setup writes a thumbnail fact for each of these and the thumbnail test reads them back, so
// both loop over this one list.
const char* const kThumbnailed[] = {"gradient", "duotone-clip-preview"};

constexpr const char* kOtherEps =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: a drawing program\n%%BoundingBox: 0 0 36 18\n"
    "%%EndComments\nnewpath 0 0 moveto 36 18 lineto stroke\nshowpage\n%%EOF\n";

// The reading library's facts and words for a file.
struct Library {
  // Stays all zero when the file cannot be opened or its facts cannot be read.
  meps_read_info info{};
  std::string words;
};

// Takes a file through open, facts, plan and decode, each step only if the one before succeeded,
// so the message left at the end belongs to the step that failed. The damaged-file test uses that
// message as the words GIMP must have printed.
Library ReadWithLibrary(const fs::path& path) {
  Library library;
  meps_read_ctx* ctx = meps_read_new();
  int status = meps_read_open_path(ctx, path.c_str());
  if (status == MEPS_READ_OK) status = meps_read_get_info(ctx, &library.info);
  meps_read_request request;
  meps_read_request_init(&request);
  request.format = MEPS_READ_RGB8;
  meps_read_image image{};
  if (status == MEPS_READ_OK) status = meps_read_plan(ctx, &request, &image);
  if (status == MEPS_READ_OK) {
    std::vector<uint8_t> pixels(image.size);
    // The status is not needed: a failure here shows in the message read next, and the pixels are
    // dropped. Decoding is done at all because some damage, such as missing rows, may not show in
    // the plan.
    meps_read_decode(ctx, &request, pixels.data(), image.row_bytes, pixels.size());
  }
  // Copied into a std::string before the context that supplied it is freed.
  library.words = meps_read_message(ctx);
  meps_read_free(ctx);
  return library;
}

// Only plans the thumbnail, which is enough for its width and height; nothing is decoded. A file
// that does not open gives a size of 0 x 0, which then fails the comparison.
meps_read_image FittedThumbnail(const fs::path& path, int32_t size) {
  meps_read_ctx* ctx = meps_read_new();
  meps_read_request request;
  meps_read_request_init(&request);
  request.region = MEPS_READ_FITTED_THUMBNAIL;
  request.width = size;
  meps_read_image image{};
  if (meps_read_open_path(ctx, path.c_str()) == MEPS_READ_OK) meps_read_plan(ctx, &request, &image);
  meps_read_free(ctx);
  return image;
}

// Returns the block's bytes, copied before the context is freed. A file that fails to open and one
// without a duotone both give an empty vector, so the caller must check for that before comparing.
std::vector<uint8_t> LibraryDuotone(const fs::path& path) {
  meps_read_ctx* ctx = meps_read_new();
  meps_read_extras extras{};
  std::vector<uint8_t> bytes;
  if (meps_read_open_path(ctx, path.c_str()) == MEPS_READ_OK &&
      meps_read_get_extras(ctx, &extras) == MEPS_READ_OK && extras.has_duotone) {
    bytes.assign(extras.duotone, extras.duotone + extras.duotone_size);
  }
  meps_read_free(ctx);
  return bytes;
}

// GIMP's base types.
int BaseType(meps_read_kind kind) {
  // 0 is RGB, 1 is grey and 2 is indexed. Bilevel pictures are therefore expected as indexed
  // images, and CMYK falls to the default because GIMP receives it converted to RGB.
  switch (kind) {
    case MEPS_READ_KIND_BILEVEL:
      return 2;
    case MEPS_READ_KIND_GREY2:
    case MEPS_READ_KIND_GREY4:
    case MEPS_READ_KIND_GREY:
      return 1;
    default:
      return 0;
  }
}

// Runs GIMP once for the whole suite and lets the tests examine what it left: the files in the
// shared folder and the text of its standard error. A test adds no GIMP run of its own, so
// anything it wants to check needs a command in SetUpTestSuite, under an output name that no other
// command uses.
class GimpPluginTest : public testing::Test {
 protected:
  // Writes the input files and collects the batch commands side by side, then starts GIMP at the
  // very end, when every file a command names exists. Commands that are meant to fail stand among
  // the others, since a failure ends only its own command.
  static void SetUpTestSuite() {
    folder = std::make_unique<TempFolder>();
    std::vector<std::string> commands;
    const auto command = [&](const std::string& body) { commands.push_back(kPrelude + body); };
    // Makes a Scheme string literal by adding the quotes and nothing else, so the paths must hold
    // no double quote or backslash.
    const auto quoted = [](const fs::path& path) { return "\"" + path.string() + "\""; };
    for (const char* name : kExamples) {
      command("(report (load " + quoted(Example(name)) + ") " + quoted(Out(ExampleOut(name))) +
              ")");
    }
    for (const FileCase& file : DepthCases()) {
      const fs::path path = In(file.name);
      WriteFile(path, epswriter::WriteEps(file.image, file.options));
      command("(report (load " + quoted(path) + ") " + quoted(Out(file.name)) + ")");
    }
    // Calls the plug-in's own procedure, because gimp-file-load has no place for the profile
    // argument. The separate output name keeps this result apart from the example opened with the
    // default profile.
    command("(report (car (file-meps-load RUN-NONINTERACTIVE " + quoted(Example("cmyk")) +
            " \"cmyk\" \"none\")) " + quoted(Out("cmyk-formula")) + ")");
    for (const char* name : kThumbnailed) {
      // The procedure returns the thumbnail image, then the whole picture's width and height. The
      // fact line holds four numbers in the order the test indexes them: thumbnail width and
      // height, then whole width and height.
      command("(let* ((thumb (file-meps-load-thumb " + quoted(Example(name)) +
              " 20)) (port (open-output-file " + quoted(FactsFile(ThumbOut(name))) +
              "))) (put port \"thumb\" (car (gimp-image-width (car thumb))) (car "
              "(gimp-image-height (car thumb))) (cadr thumb) (caddr thumb)) (close-output-port "
              "port))");
    }
    // Another program's EPS, and the paint program's own before version 7.
    WriteFile(In("other"), kOtherEps);
    epswriter::Options six;
    six.version = "6.0";
    WriteFile(In("version6"), epswriter::WriteEps(epswriter::Gradient(8, 6, 8, 3), six));
    for (const char* name : {"other", "version6"}) {
      command("(report (load " + quoted(In(name)) + ") " + quoted(Out(name)) + ")");
    }
    // Names the plug-in directly, where the load above lets GIMP choose. This call is what puts
    // the plug-in's refusal into the error text.
    command("(file-meps-load RUN-NONINTERACTIVE " + quoted(In("other")) + " \"other\" \"\")");
    // No such profile exists; the test looks for this path in the error text as proof that the
    // argument reached the plug-in.
    command("(file-meps-load RUN-NONINTERACTIVE " + quoted(Example("cmyk")) +
            " \"cmyk\" \"/no/such/profile.icc\")");
    for (const auto& [name, bytes] : DamagedFiles()) {
      WriteFile(In(name), bytes);
      // Scheme evaluates the load before it enters report, so a refused file never gets as far as
      // opening its facts file. The test takes the missing file as proof of the refusal.
      command("(report (load " + quoted(In(name)) + ") " + quoted(Out(name)) + ")");
    }
    WriteFile(In("too-wide"), TooWide());
    command("(load " + quoted(In("too-wide")) + ")");
    // Must stay last: it ends GIMP, and no later command would run. It needs none of the prelude's
    // definitions.
    commands.push_back("(gimp-quit 0)");
    stderr_text = RunGimp(commands).err;
  }

  static void TearDownTestSuite() { folder.reset(); }

  // The setup writes these files and the test asks again for their names, so the result must not
  // vary between calls.
  static std::map<std::string, std::string> DamagedFiles() {
    const std::string eps = epswriter::WriteEps(epswriter::Gradient(40, 30, 8, 3));
    std::string no_columns = eps;
    // Replaces the five characters "40 30" with "0 30", leaving depth and channels as they were.
    // Should the writer ever word its header differently, find returns npos and replace throws, so
    // the case cannot quietly become an undamaged file.
    no_columns.replace(no_columns.find("40 30 8 3 "), 5, "0 30");
    return {{"truncated", eps.substr(0, eps.size() / 2)},
            {"no-image", eps.substr(0, eps.find("%%EndComments"))},
            {"no-columns", no_columns}};
  }

  // A header that claims more columns than a GIMP image may have, in a
  // file far too short for them.
  static std::string TooWide() {
    std::string eps = epswriter::WriteEps(epswriter::Gradient(40, 30, 8, 3));
    // The header then claims 600000 x 1 pixels, 1800000 bytes in RGB, over the data of a 40 x 30
    // picture, 3600 bytes. The width alone passes GIMP's limit.
    return eps.replace(eps.find("40 30 8 3 "), 5, "600000 1");
  }

  // Runs all the commands in one process, in the order given. GIMP's settings, cache and
  // configuration all go into the temporary folder, so the user's own GIMP setup neither affects
  // the result nor is changed by it.
  static ProgramRun RunGimp(const std::vector<std::string>& commands) {
    const fs::path home = *folder / "gimp-home";
    fs::create_directories(home);
    WriteFile(home / "gimprc",
              "(plug-in-path \"" MEPS_GIMP_PLUGINS ":" MEPS_GIMP_SYSTEM_PLUGINS "\")\n");
    // No interface, no brushes or other data, and no fonts: the tests need none of them, and GIMP
    // starts faster.
    std::vector<std::string> args = {MEPS_GIMP_CONSOLE, "-i", "-d", "-f"};
    // Each command gets a -b of its own, which is what makes one failure leave the rest running.
    for (const std::string& body : commands) args.insert(args.end(), {"-b", body});
    return RunProgram(
        args, {"GIMP2_DIRECTORY=" + home.string(), "XDG_CACHE_HOME=" + (*folder / "cache").string(),
               "XDG_CONFIG_HOME=" + (*folder / "config").string(), "ASAN_OPTIONS=detect_leaks=0"});
  }

  static fs::path Example(const std::string& name) {
    return fs::path(MEPS_EXAMPLES) / (name + ".eps");
  }
  // The prefix keeps apart names found both among the examples and in DepthCases, such as "cmyk"
  // and "rgb", whose outputs would otherwise overwrite each other.
  static std::string ExampleOut(const std::string& name) { return "example-" + name; }
  static std::string ThumbOut(const std::string& name) { return "thumb-" + name; }
  static fs::path In(const std::string& name) { return *folder / (name + ".eps"); }
  // Has no suffix, because report in the prelude appends .facts, .pnm and .xcf itself.
  static fs::path Out(const std::string& name) { return *folder / name; }

  static fs::path FactsFile(const std::string& name) { return Out(name + ".facts"); }

  // The file GIMP opened through the plug-in: its size, resolution, base
  // type and one layer, and meps convert's pixels in GIMP's export.
  void ExpectLoaded(const std::string& name, const fs::path& in,
                    const std::vector<std::string>& convert_options = {}) {
    SCOPED_TRACE(name);
    const Library library = ReadWithLibrary(in);
    const Facts facts = ReadFacts(FactsFile(name));
    // A failed ASSERT returns from this helper only, so a test that loops over files still goes on
    // to the next one.
    ASSERT_FALSE(facts.empty()) << "GIMP did not load it:\n" << stderr_text;
    EXPECT_EQ(Fact(facts, "size"), (std::vector<std::string>{std::to_string(library.info.width),
                                                             std::to_string(library.info.height)}));
    EXPECT_EQ(Fact(facts, "base"),
              std::vector<std::string>{std::to_string(BaseType(library.info.kind))});
    EXPECT_EQ(Fact(facts, "layers"), std::vector<std::string>{"1"});
    const std::vector<std::string> resolution = Fact(facts, "resolution");
    // Checked first because the two lines below index the words.
    ASSERT_EQ(resolution.size(), 2u);
    EXPECT_NEAR(std::stod(resolution[0]), library.info.x_dpi, 0.006);
    EXPECT_NEAR(std::stod(resolution[1]), library.info.y_dpi, 0.006);
    const Netpbm expected = Converted(in, Out(name + "-expected.ppm"), convert_options);
    const Netpbm exported = ReadNetpbm(Out(name + ".pnm"));
    // The sizes are asserted before the pixels because the rasters alone cannot tell them apart:
    // 10 x 20 and 20 x 10 pictures have the same number of bytes.
    ASSERT_EQ(exported.width, expected.width);
    ASSERT_EQ(exported.height, expected.height);
    EXPECT_EQ(Rgb(exported), expected.raster);
  }

  // Static because the setup runs before any test object exists and each test gets a new one.
  static std::unique_ptr<TempFolder> folder;
  // Holds the messages of the whole run, not of one file, so a test that looks for a refusal
  // includes the file's path in what it searches for.
  static std::string stderr_text;
};

std::unique_ptr<TempFolder> GimpPluginTest::folder;
std::string GimpPluginTest::stderr_text;

TEST_F(GimpPluginTest, OpensTheExamplesAsMepsConvertReadsThem) {
  for (const char* name : kExamples) ExpectLoaded(ExampleOut(name), Example(name));
}

// Plain and DOS EPS files, both line ends, versions 7 and 12.5: GIMP's
// choice by magic comes to the plug-in for each.
TEST_F(GimpPluginTest, OpensEveryDepthAsMepsConvertReadsIt) {
  for (const FileCase& file : DepthCases()) ExpectLoaded(file.name, In(file.name));
}

TEST_F(GimpPluginTest, CmykTakesTheProfileArgument) {
  // The plug-in's "none" and the converter's must mean the same conversion for the pixels to
  // agree.
  ExpectLoaded("cmyk-formula", Example("cmyk"), {"--cmyk-profile", "none"});
  EXPECT_NE(stderr_text.find("/no/such/profile.icc"), std::string::npos) << stderr_text;
}

TEST_F(GimpPluginTest, TheClippingPathBecomesAGimpPath) {
  const Facts facts = ReadFacts(FactsFile(ExampleOut("duotone-clip-preview")));
  // The path has one name, "Clipping Path", which ReadFacts splits at the space.
  EXPECT_EQ(Fact(facts, "path"), (std::vector<std::string>{"Clipping", "Path"}));
  // Each anchor as incoming control, anchor, outgoing control; a curve's
  // control points on the anchors beside them.
  const std::vector<std::vector<double>> expected = {
      {1, 8, 40, 8, 40, 8, 40, 32, 40, 32, 40, 32, 40, 20, 16, 20, 16, 20, 16},
      {1, 40, 36, 40, 36, 48, 36, 56, 28, 56, 20, 56, 12, 48, 4, 40, 4, 40, 4}};
  std::vector<std::vector<double>> strokes;
  // Each line is the closed flag followed by six numbers an anchor, so three anchors make 19
  // numbers and the list can be compared position by position.
  for (auto [at, end] = facts.equal_range("stroke"); at != end; ++at) {
    std::vector<double> numbers;
    for (const std::string& word : at->second) numbers.push_back(std::stod(word));
    strokes.push_back(numbers);
  }
  ASSERT_EQ(strokes.size(), expected.size());
  for (std::size_t s = 0; s < strokes.size(); ++s) {
    ASSERT_EQ(strokes[s].size(), expected[s].size()) << "stroke " << s;
    for (std::size_t i = 0; i < strokes[s].size(); ++i) {
      EXPECT_NEAR(strokes[s][i], expected[s][i], 0.001) << "stroke " << s << " number " << i;
    }
  }
}

// A closing line back to the start: three anchors, not four, the last one
// joined to the first by GIMP's closing segment.
TEST_F(GimpPluginTest, AClosedSubpathEndsBeforeItsStartAgain) {
  const Facts facts = ReadFacts(FactsFile("grey2"));
  const std::vector<std::string> stroke = Fact(facts, "stroke");
  // The flag and three anchors of six numbers make 19; a repeated start point would make it 25.
  ASSERT_EQ(stroke.size(), 1u + 3 * 6) << "the stroke: " << testing::PrintToString(stroke);
  // The first number is GIMP's closed flag. Without it the missing fourth anchor would mean a lost
  // side, not a closed shape.
  EXPECT_EQ(stroke[0], "1");
}

TEST_F(GimpPluginTest, TheDuotoneBlockIsAPersistentParasite) {
  for (const auto& [name, in] :
       {std::pair<std::string, fs::path>{"rgb", In("rgb")},
        {ExampleOut("duotone-clip-preview"), Example("duotone-clip-preview")}}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = LibraryDuotone(in);
    // Keeps an empty block from matching an empty parasite.
    ASSERT_FALSE(bytes.empty());
    const Parasite parasite = XcfParasite(Out(name + ".xcf"), "meps-duotone");
    ASSERT_TRUE(parasite.found);
    // The lowest bit is GIMP's persistent flag.
    EXPECT_EQ(parasite.flags & 1u, 1u);
    EXPECT_EQ(parasite.bytes, std::string(bytes.begin(), bytes.end()));
  }
  // The counterpart: a picture without a duotone block must not get the parasite.
  EXPECT_FALSE(XcfParasite(Out("grey8.xcf"), "meps-duotone").found);
}

// The preview of a DOS EPS file, and a file without one reduced: the
// library's fitted thumbnail either way.
TEST_F(GimpPluginTest, TheThumbnailIsTheLibrarysAndNamesTheWholeSize) {
  for (const char* name : kThumbnailed) {
    SCOPED_TRACE(name);
    const std::vector<std::string> thumb = Fact(ReadFacts(FactsFile(ThumbOut(name))), "thumb");
    ASSERT_EQ(thumb.size(), 4u) << stderr_text;
    const Library library = ReadWithLibrary(Example(name));
    // The 20 must be the size the setup passed to file-meps-load-thumb.
    const meps_read_image fitted = FittedThumbnail(Example(name), 20);
    EXPECT_EQ(thumb[0], std::to_string(fitted.width));
    EXPECT_EQ(thumb[1], std::to_string(fitted.height));
    EXPECT_EQ(thumb[2], std::to_string(library.info.width));
    EXPECT_EQ(thumb[3], std::to_string(library.info.height));
  }
}

// file-ps renders them at its 100 dpi; the plug-in refuses them when
// named.
TEST_F(GimpPluginTest, AnotherEpsStillGoesToThePostScriptPlugIn) {
  for (const char* name : {"other", "version6"}) {
    SCOPED_TRACE(name);
    const Facts facts = ReadFacts(FactsFile(name));
    ASSERT_FALSE(facts.empty()) << stderr_text;
    // Compared as text, in the form Script-Fu prints a floating-point number.
    EXPECT_EQ(Fact(facts, "resolution"), (std::vector<std::string>{"100.0", "100.0"}));
    EXPECT_TRUE(Fact(facts, "path").empty());
  }
  // Comes from the direct call to file-meps-load in the setup; the load through gimp-file-load
  // succeeded and gave the facts checked above.
  EXPECT_NE(stderr_text.find(In("other").string() +
                             ": not a Tavro MOSAIC-WERK bitmap EPS file of version 7 or later"),
            std::string::npos)
      << stderr_text;
}

TEST_F(GimpPluginTest, ADamagedFileIsRefusedWithTheLibrarysWords) {
  for (const auto& [name, bytes] : DamagedFiles()) {
    SCOPED_TRACE(name);
    const std::string words = ReadWithLibrary(In(name)).words;
    // An empty message would turn the search below into one for the path and a colon alone, which
    // any refusal would satisfy.
    ASSERT_FALSE(words.empty());
    EXPECT_FALSE(fs::exists(FactsFile(name)));
    EXPECT_NE(stderr_text.find(In(name).string() + ": " + words), std::string::npos) << stderr_text;
  }
}

// Refused before its decode, in the plug-in's words, not the library's
// about the rows missing.
TEST_F(GimpPluginTest, APictureLargerThanGimpTakesIsRefusedFirst) {
  // No facts are checked, since the setup only loads this file and never reports on it; the
  // message with both the claimed size and the limit is the whole evidence.
  EXPECT_NE(stderr_text.find(In("too-wide").string() + ": the 600000 x 1 picture is larger than " +
                             "the 524288 pixels a side GIMP takes"),
            std::string::npos)
      << stderr_text;
}

}  // namespace
