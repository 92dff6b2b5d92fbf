// An install as a packager, a host developer and a desktop see it: cmake
// --install into a fresh prefix; the tree; a C host built against it with
// find_package and with pkg-config; the MIME type after
// update-mime-database, as GIO names it; the thumbnailer run as a file
// manager runs it; and the man page against the tool's own help.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "testing/picture_files.h"
#include "testing/records.h"
#include "tool/tests/install_prefix.h"
#include "tool/tests/tool_run.h"

namespace {

const std::filesystem::path kExamples = MEPS_SOURCE_DIR "/examples";
constexpr const char* kType = "image/x-mosaic-werk-eps";

TEST(Install, LaysOutLibrariesHeadersAndPackageFiles) {
  for (const char* path :
       {"bin/meps", "lib/libmeps.so.0.1.0", "lib/libvmxflt.so.0.1.0", "include/meps/fltclipdata.h",
        "include/meps/vmxflt.h", "include/meps/extras_layout.h", "lib/cmake/MEPS/MEPSConfig.cmake",
        "lib/cmake/MEPS/MEPSConfigVersion.cmake", "lib/cmake/MEPS/MEPSTargets.cmake",
        "lib/pkgconfig/meps.pc", "share/man/man1/meps.1", "share/bash-completion/completions/meps",
        "share/thumbnailers/meps.thumbnailer", "share/mime/packages/meps.xml"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(Installed(path))) << path;
  }
  // The link a linker takes, the SONAME the loader looks for, the file.
  for (const std::string library : {"libmeps", "libvmxflt"}) {
    SCOPED_TRACE(library);
    EXPECT_EQ(std::filesystem::read_symlink(Installed("lib/" + library + ".so")),
              library + ".so.0");
    EXPECT_EQ(std::filesystem::read_symlink(Installed("lib/" + library + ".so.0")),
              library + ".so.0.1.0");
    const ProcessResult dynamic =
        RunProgram(MEPS_READELF, {"-d", Installed("lib/" + library + ".so.0")});
    EXPECT_NE(dynamic.out.find("Library soname: [" + library + ".so.0]"), std::string::npos)
        << dynamic.out;
  }
}

TEST(Install, TheInstalledToolFindsTheFilterByItsSoname) {
  const ProcessResult version = RunProgram(Installed("bin/meps"), {"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "meps " MEPS_VERSION "\n");
  const ProcessResult info =
      RunProgram(Installed("bin/meps"), {"info", (kExamples / "rgb.eps").string()});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("64 x 48 pixels"), std::string::npos) << info.out;
}

struct ConsumerCase {
  const char* name;
  bool pkgConfig;
};

void PrintTo(const ConsumerCase& c, std::ostream* out) {
  *out << c.name;
}

class Consumer : public testing::TestWithParam<ConsumerCase> {};

// The host links the filter and the host library and runs an import.
TEST_P(Consumer, BuildsAndImportsAnExample) {
  const TempFolder build;
  const std::vector<std::string> variables = {"PKG_CONFIG_PATH=" + Installed("lib/pkgconfig")};
  const ProcessResult configure =
      RunWith(variables, MEPS_CMAKE,
              {"-S", MEPS_SOURCE_DIR "/tests/consumer", "-B", build.Path().string(), "-G", "Ninja",
               "-DCMAKE_C_COMPILER=" MEPS_C_COMPILER, "-DCMAKE_C_FLAGS=" MEPS_C_FLAGS,
               "-DCMAKE_EXE_LINKER_FLAGS=" MEPS_EXE_LINKER_FLAGS,
               "-DCMAKE_PREFIX_PATH=" + Prefix().string(),
               std::string("-DMEPS_WITH_PKG_CONFIG=") + (GetParam().pkgConfig ? "ON" : "OFF")});
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  const ProcessResult compile = RunProgram(MEPS_CMAKE, {"--build", build.Path().string()});
  ASSERT_EQ(compile.status, 0) << compile.out << compile.err;
  const ProcessResult run =
      RunProgram((build / "host").string(), {(kExamples / "rgb.eps").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "64 x 48, 24 bits, 48 rows\n");
}

INSTANTIATE_TEST_SUITE_P(Install, Consumer,
                         testing::Values(ConsumerCase{"FindPackage", false},
                                         ConsumerCase{"PkgConfig", true}),
                         [](const auto& param) { return std::string(param.param.name); });

// GIO's view of a file once the prefix's database is built, the system's
// own types beside it: as a file manager asks, from the name and the first
// 4096 bytes, and from the name and the whole file, which shows how far the
// magic reaches.
class Desktop {
 public:
  Desktop() {
    const ProcessResult update =
        RunWith(Variables(), MEPS_UPDATE_MIME_DATABASE, {Installed("share/mime")});
    if (update.status != 0) throw std::runtime_error("update-mime-database: " + update.err);
  }

  std::string TypeOf(const std::filesystem::path& file) const {
    const ProcessResult info =
        RunWith(Variables(), MEPS_GIO, {"info", "-a", "standard::content-type", file.string()});
    const std::string key = "standard::content-type: ";
    const std::size_t at = info.out.find(key);
    if (at == std::string::npos) return "(none: " + info.err + ")";
    const std::size_t start = at + key.size();
    return info.out.substr(start, info.out.find('\n', start) - start);
  }

  std::string TypeOfWholeFile(const std::filesystem::path& file) const {
    const char* script =
        "import sys, gi\n"
        "gi.require_version('Gio', '2.0')\n"
        "from gi.repository import Gio\n"
        "with open(sys.argv[1], 'rb') as f:\n"
        "    print(Gio.content_type_guess(sys.argv[1], f.read())[0])\n";
    const ProcessResult guess =
        RunWith(Variables(), MEPS_SYSTEM_PYTHON, {"-c", script, file.string()});
    if (guess.status != 0) return "(none, is python3-gi installed? " + guess.err + ")";
    return guess.out.substr(0, guess.out.find('\n'));
  }

 private:
  std::vector<std::string> Variables() const {
    return {"XDG_DATA_HOME=" + m_home.Path().string(),
            "XDG_DATA_DIRS=" + Installed("share") + ":/usr/share"};
  }
  TempFolder m_home;  // no user's own types
};

// A PostScript drawing that Ghostscript's eps2write makes EPS.
std::string GhostscriptEps(const TempFolder& dir) {
  WriteFile(dir / "drawing.ps", "%!PS\n10 10 moveto 90 40 lineto stroke showpage\n");
  const ProcessResult run =
      RunProgram(MEPS_GHOSTSCRIPT,
                 {"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=eps2write",
                  "-sOutputFile=" + (dir / "drawing.eps").string(), (dir / "drawing.ps").string()});
  if (run.status != 0) throw std::runtime_error("eps2write failed: " + run.err);
  return ReadFile(dir / "drawing.eps");
}

// An RGB painting of side x side pixels, its creator line naming version.
std::string Painting(int32_t side, const std::string& version, bool tiffPreview) {
  epswriter::Options options;
  options.version = version;
  options.tiffPreview = tiffPreview;
  return epswriter::WriteEps(epswriter::Gradient(side, side, 8, 3), options);
}

uint32_t Field32(const std::string& file, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(file[at + i]);
  return value;
}

// A DOS EPS file with a TIFF preview rearranged: the preview first, the
// PostScript after it.
std::string PreviewFirst(const std::string& dosEps) {
  const uint32_t psLength = Field32(dosEps, 8);
  const uint32_t tiffLength = Field32(dosEps, 24);
  const std::string tiff = dosEps.substr(Field32(dosEps, 20), tiffLength);
  const std::string postScript = dosEps.substr(Field32(dosEps, 4), psLength);
  return DosEpsHeader(30 + tiffLength, psLength, 0, 0, 30, tiffLength) + tiff + postScript;
}

struct TypeCase {
  const char* name;
  std::string bytes;
  const char* fileManagerType;  // from the first 4096 bytes
  const char* wholeFileType;
};

// The content decides, as the filter would: files that name the paint
// program and version 7 or later are ours wherever that stands, all others
// EPS or not as the system says, whatever the name.
TEST(Install, TheMimeTypeTellsThePaintProgramsFilesFromOtherEps) {
  const Desktop desktop;
  for (const auto& entry : std::filesystem::directory_iterator(kExamples)) {
    EXPECT_EQ(desktop.TypeOf(entry.path()), kType) << entry.path();
  }
  const TempFolder dir;
  const std::string rgb = ReadFile(kExamples / "rgb.eps");
  std::string randomBytes(3000, '\0');  // a multiplicative hash's, no signature
  for (std::size_t i = 0; i < randomBytes.size(); ++i) {
    randomBytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  }
  constexpr const char* kEps = "image/x-eps";
  const TypeCase cases[] = {
      {"painting", rgb, kType, kType},  // a name no glob knows
      {"version-9.eps", Painting(8, "9.1", false), kType, kType},
      {"version-12.eps", Painting(8, "12.1", false), kType, kType},
      {"version-31.eps", Painting(8, "31", false), kType, kType},
      {"preview-first.eps", PreviewFirst(Painting(16, "7.0", true)), kType, kType},
      // GIO does not read as far as the creator line.
      {"large-preview-first.eps", PreviewFirst(Painting(48, "7.0", true)), kEps, kType},
      {"late-creator.eps",
       "%!PS-Adobe-3.0 EPSF-3.0\r\n" + std::string(8192, '%') + "\r\n" +
           rgb.substr(rgb.find("%%Creator")),
       kEps, kType},
      {"version-6.eps", Painting(8, "6.0", false), kEps, kEps},
      {"version-6-preview.eps", Painting(8, "6.0", true), kEps, kEps},
      {"ghostscript.eps", GhostscriptEps(dir), kEps, kEps},
      {"by-hand.eps",
       "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: a text editor\n%%BoundingBox: 0 0 10 10\n%%EOF\n", kEps,
       kEps},
      {"notes.eps", "Tavro MOSAIC-WERK 7.0 notes, not a picture.\n", kEps, kEps},
      {"random.eps", randomBytes, kEps, kEps},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / c.name, c.bytes);
    EXPECT_EQ(desktop.TypeOf(dir / c.name), c.fileManagerType);
    EXPECT_EQ(desktop.TypeOfWholeFile(dir / c.name), c.wholeFileType);
    // What the type claims, the tool reads.
    const ProcessResult info = RunProgram(Installed("bin/meps"), {"info", (dir / c.name).string()});
    EXPECT_EQ(info.status == 0, std::string(c.wholeFileType) == kType) << info.err;
  }
}

// key=value lines of the thumbnailer file's one group.
std::map<std::string, std::string> ThumbnailerEntry() {
  std::ifstream in(Installed("share/thumbnailers/meps.thumbnailer"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "[Thumbnailer Entry]");
  std::map<std::string, std::string> entry;
  while (std::getline(in, line)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) entry[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return entry;
}

// The Exec line's words with %s, %i, %o and %% expanded, as file managers
// expand them.
std::vector<std::string> Expanded(const std::string& exec, int size,
                                  const std::filesystem::path& input,
                                  const std::filesystem::path& output) {
  std::vector<std::string> words;
  std::istringstream in(exec);
  for (std::string word; in >> word;) {
    std::string expanded;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] != '%' || i + 1 == word.size()) {
        expanded += word[i];
        continue;
      }
      const char code = word[++i];
      expanded += code == 's'   ? std::to_string(size)
                  : code == 'i' ? input.string()
                  : code == 'o' ? output.string()
                  : code == '%' ? "%"
                                : throw std::runtime_error("unexpected %" + std::string(1, code));
    }
    words.push_back(expanded);
  }
  return words;
}

struct ThumbnailerCase {
  const char* file;
  int size;
  int32_t width;
  int32_t height;
};

TEST(Install, TheThumbnailerWritesAPngNoLargerThanTheSize) {
  const std::map<std::string, std::string> entry = ThumbnailerEntry();
  ASSERT_TRUE(entry.contains("TryExec") && entry.contains("Exec") && entry.contains("MimeType"));
  EXPECT_TRUE(std::filesystem::is_regular_file(Prefix() / "bin" / entry.at("TryExec")));
  EXPECT_NE(entry.at("MimeType").find(std::string(kType) + ";"), std::string::npos);
  EXPECT_NE(ReadFile(Installed("share/mime/packages/meps.xml")).find(kType), std::string::npos);

  const ThumbnailerCase cases[] = {
      {"rgb.eps", 16, 16, 12},                   // from the pixel data, reduced
      {"rgb.eps", 256, 64, 48},                  // never enlarged
      {"cmyk.eps", 32, 32, 24},                  // CMYK as RGB
      {"duotone-clip-preview.eps", 48, 48, 36},  // from the DOS EPS preview
  };
  const TempFolder dir;
  for (const ThumbnailerCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.size));
    const std::filesystem::path out = dir / "thumbnail.png";
    std::vector<std::string> words = Expanded(entry.at("Exec"), c.size, kExamples / c.file, out);
    words.insert(words.begin(), "PATH=" + Installed("bin") + ":/usr/bin:/bin");
    const std::string program = words[1];
    words.erase(words.begin() + 1);
    const ProcessResult run = RunWith({words.front()}, program, {words.begin() + 1, words.end()});
    ASSERT_EQ(run.status, 0) << run.err;
    const PngRead png = ReadPng(out);
    EXPECT_EQ(png.picture.width, c.width);
    EXPECT_EQ(png.picture.height, c.height);
  }
}

// Every option in a help text: "--name" and "-n", after a blank, a comma
// or the line's start.
std::set<std::string> OptionsIn(const std::string& help) {
  const auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
  std::set<std::string> options;
  for (std::size_t at = 0; at < help.size(); ++at) {
    const bool starts = help[at] == '-' && (at == 0 || std::strchr(" ,\n", help[at - 1]));
    if (!starts) continue;
    const std::size_t name = help.compare(at, 2, "--") == 0 ? at + 2 : at + 1;
    if (name >= help.size() || !isLower(help[name])) continue;
    std::size_t end = name;
    while (end < help.size() && (isLower(help[end]) || help[end] == '-')) ++end;
    options.insert(help.substr(at, end - at));
    at = end;
  }
  return options;
}

// The options of a help text: what stands under "Options:", up to any
// "Subcommands:" list, whose lines name options of the commands.
std::set<std::string> OptionsOfHelp(const std::string& help) {
  const std::size_t start = help.find("Options:");
  return OptionsIn(help.substr(start, help.find("Subcommands:") - start));
}

// The names in the help's "Subcommands:" list.
std::vector<std::string> CommandsIn(const std::string& help) {
  std::vector<std::string> commands;
  std::istringstream in(help.substr(help.find("Subcommands:")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line.starts_with("  ")) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    commands.push_back(name);
  }
  return commands;
}

// word stands alone: not inside a longer option or word.
bool Mentions(const std::string& text, const std::string& word) {
  const auto isWordChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  };
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool before = at == 0 || !isWordChar(text[at - 1]);
    const std::size_t end = at + word.size();
    const bool after = end == text.size() || !isWordChar(text[end]);
    if (before && after) return true;
  }
  return false;
}

TEST(Install, TheManPageNamesEveryCommandAndOptionOfTheHelp) {
  const ProcessResult page =
      RunWith({"MANWIDTH=400", "LC_ALL=C.UTF-8"}, MEPS_MAN,
              {"--no-hyphenation", "--no-justification", "-l", Installed("share/man/man1/meps.1")});
  ASSERT_EQ(page.status, 0) << page.err;
  const ProcessResult help = RunProgram(Installed("bin/meps"), {"--help"});
  const std::vector<std::string> commands = CommandsIn(help.out);
  EXPECT_EQ(commands, (std::vector<std::string>{"info", "convert", "extras", "thumbnail"}));
  std::set<std::string> options = OptionsOfHelp(help.out);
  for (const std::string& command : commands) {
    EXPECT_TRUE(Mentions(page.out, command)) << command;
    const ProcessResult own = RunProgram(Installed("bin/meps"), {command, "--help"});
    const std::set<std::string> more = OptionsOfHelp(own.out);
    options.insert(more.begin(), more.end());
  }
  EXPECT_GT(options.size(), 25u);
  for (const std::string& option : options) EXPECT_TRUE(Mentions(page.out, option)) << option;
}

// What the bash completion offers after "meps COMMAND -", as words.
std::set<std::string> Completions(const std::string& command) {
  const std::string script = "source '" + Installed("share/bash-completion/completions/meps") +
                             "'; COMP_WORDS=(meps " + command +
                             " -); COMP_CWORD=" + (command.empty() ? "1" : "2") +
                             "; _meps; printf '%s\\n' \"${COMPREPLY[@]}\"";
  const ProcessResult run = RunProgram(MEPS_BASH, {"-c", script});
  std::set<std::string> words;
  std::istringstream in(run.out);
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

std::set<std::string> LongOptions(const std::set<std::string>& options) {
  std::set<std::string> longs;
  for (const std::string& option : options) {
    if (option.starts_with("--")) longs.insert(option);
  }
  return longs;
}

TEST(Install, TheBashCompletionOffersEveryLongOptionOfEachCommand) {
  for (const std::string command : {"", "info", "convert", "extras", "thumbnail"}) {
    SCOPED_TRACE("meps " + command);
    std::vector<std::string> args;
    if (!command.empty()) args.push_back(command);
    args.emplace_back("--help");
    const std::string help = RunProgram(Installed("bin/meps"), args).out;
    EXPECT_EQ(Completions(command), LongOptions(OptionsOfHelp(help)));
  }
}

}  // namespace
