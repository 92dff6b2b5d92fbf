// meps: opens the paint program's bitmap EPS files through the filter, as a
// graphics application would, and writes what it delivers.

// GCC 12 sees a null string in CLI11's split (vector<string>::emplace_back
// inlined), which cannot be null.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <CLI/CLI.hpp>

#include "support/errors.h"
#include "support/printable.h"
#include "tool/commands.h"
#include "tool/output_file.h"
#include "tool/reporting.h"
#include "writers/image_writers.h"

namespace {

struct Options {
  meps::CommonOptions common;
  meps::InfoOptions info;
  meps::ConvertOptions convert;
  meps::ExtrasOptions extras;
  meps::ThumbnailOptions thumbnail;
};

void AddInfo(CLI::App& app, Options& options) {
  CLI::App* info = app.add_subcommand(
      "info", "What the filter reports of each FILE's header (message 3), and the DOS EPS preview");
  info->add_option("files", options.info.files, "The EPS files; - reads standard input")
      ->required();
  info->add_flag("--json", options.info.json, "Print one JSON object a line, one a file");
  info->add_flag("--extras", options.info.extras,
                 "Also import the file for its duotone block and clipping path");
}

CLI::Validator AtLeastOne() {
  return CLI::Validator(
      [](const std::string& text) -> std::string {
        int value = 0;
        if (CLI::detail::lexical_cast(text, value) && value >= 1) return {};
        return "must be a whole number of at least 1, not " + text;
      },
      "N>=1");
}

// How CMYK becomes RGB (PNG, JPEG, PPM; TIFF and PAM keep CMYK), and JPEG's
// quality.
void AddColourOptions(CLI::App* convert, meps::ConvertOptions& options) {
  convert->add_option("--cmyk-profile", options.cmykProfile,
                      "ICC profile of the picture's CMYK, converted into sRGB (default: "
                      "Ghostscript's default_cmyk.icc, the Artifex CMYK SWOP profile of "
                      "libgs-common); none: 255 less the ink and black, no profile");
  convert
      ->add_option("--intent", options.intent,
                   "Rendering intent of --cmyk-profile, with black-point compensation")
      ->check(CLI::IsMember({"perceptual", "relative", "saturation", "absolute"}))
      ->capture_default_str();
  convert->add_option("--quality", options.quality, "JPEG quality, 1 to 100")
      ->check(CLI::Range(1, 100))
      ->default_str("90");
}

void AddConvert(CLI::App& app, Options& options) {
  CLI::App* convert = app.add_subcommand(
      "convert",
      "Convert FILE to OUTPUT (format by extension: " + meps::FormatNames(".") +
          "), or, with --out-dir, every FILE into DIR. FILE - reads standard input, OUTPUT - "
          "writes standard output");
  convert->add_option("files", options.convert.files, "FILE OUTPUT, or the files for --out-dir")
      ->required();
  CLI::Option* crop = convert->add_option(
      "--crop", options.convert.crop,
      "Columns L..R and rows T..B from the top, inclusive; R<=L or B<=T means the whole picture");
  CLI::Option* resample = convert->add_option(
      "--resample", options.convert.resample,
      "Reduce the whole picture to WxH pixels by the filter's exact decimation: rows and pixels "
      "dropped, no filtering, fast (at least 2x2, at most the picture's size)");
  CLI::Option* resize = convert->add_option(
      "--resize", options.convert.resize,
      "Filter the decoded picture (after --crop) to WxH pixels: area average to reduce, "
      "bilinear to enlarge; 1-bit pictures become grey");
  CLI::Option* scale = convert->add_option(
      "--scale", options.convert.scale,
      "As --resize, to the picture's size times F (such as 0.5), rounded, at least 1x1");
  CLI::Option* thumbnail =
      convert->add_flag("--thumbnail", options.convert.thumbnail,
                        "Convert the DOS EPS preview, read by the host library's filters");
  crop->excludes(resample)->excludes(thumbnail);
  resample->excludes(thumbnail)->excludes(resize)->excludes(scale);
  resize->excludes(scale);
  CLI::Option* outDir =
      convert->add_option("--out-dir", options.convert.outDir, "Convert every FILE into DIR");
  convert->add_option("--format", options.convert.format,
                      "Output format: " + meps::FormatNames() +
                          " (default: by the output's extension; png with --out-dir or the "
                          "output -)");
  convert
      ->add_option("--jobs,-j", options.convert.jobs,
                   "Worker processes with --out-dir (at least 1)")
      ->check(AtLeastOne())
      ->needs(outDir)
      ->capture_default_str();
  convert
      ->add_option("--threads", options.convert.threads,
                   "Threads for encoding the picture (default: the cores available)")
      ->check(AtLeastOne());
  convert->add_option("--memory", options.convert.memory,
                      "Hold a picture larger than SIZE (such as 512M or 2G) in a temporary file "
                      "in TMPDIR, else beside the output, mapped into memory (default: a quarter "
                      "of the physical memory)");
  convert->add_flag("--sync", options.convert.sync,
                    "Flush each output and its folder to disk before going on, as for archives "
                    "whose sources are deleted after");
  convert
      ->add_option("--level", options.convert.level,
                   "PNG compression: fast, default (about libpng's size) or best")
      ->check(CLI::IsMember({"fast", "default", "best"}))
      ->default_str("default");
  convert->add_option("--compression", options.convert.compression,
                      "TIFF compression: none, lzw, deflate or zstd (default: deflate)");
  AddColourOptions(convert, options.convert);
  convert->add_flag("--partial", options.convert.partial,
                    "When the pixel data ends early, write the rows that arrived with the rest "
                    "white, warn and exit with 1");
  convert->add_flag("--force,-f", options.convert.force,
                    "Also replace outputs that have no write permission");
}

void AddExtras(CLI::App& app, Options& options) {
  CLI::App* extras = app.add_subcommand(
      "extras",
      "Write FILE's duotone block (duotone.bin) and clipping path (clipping-path.svg, "
      "clipping-path.json) into DIR");
  extras->add_option("file", options.extras.file, "The EPS file")->required();
  extras->add_option("dir", options.extras.dir, "Where to write")->required();
}

void AddThumbnail(CLI::App& app, Options& options) {
  CLI::App* thumbnail = app.add_subcommand(
      "thumbnail",
      "Write a PNG of FILE no larger than --size on either side, for file managers: from the DOS "
      "EPS preview, else the interchange preview (%%BeginPreview), else the pixel data reduced "
      "as it is read");
  thumbnail->add_option("file", options.thumbnail.file, "The EPS file")->required();
  thumbnail->add_option("output", options.thumbnail.output, "The PNG to write")->required();
  thumbnail->add_option("--size,-s", options.thumbnail.size, "The longer side at most, in pixels")
      ->check(CLI::Range(1, 4096))
      ->capture_default_str();
}

int Run(CLI::App& app, const Options& options) {
  if (app.got_subcommand("info")) return meps::RunInfo(options.common, options.info);
  if (app.got_subcommand("convert")) return meps::RunConvert(options.common, options.convert);
  if (app.got_subcommand("thumbnail")) {
    return meps::RunThumbnail(options.common, options.thumbnail);
  }
  return meps::RunExtras(options.common, options.extras);
}

// "info, convert, extras or thumbnail".
std::string CommandNames(CLI::App& app) {
  const std::vector<CLI::App*> commands = app.get_subcommands([](CLI::App*) { return true; });
  std::string names;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i != 0) names += i + 1 == commands.size() ? " or " : ", ";
    names += commands[i]->get_name();
  }
  return names;
}

// What stands where a command was expected, in words: CLI11 would only
// miss a command.
std::string MissingCommand(CLI::App& app) {
  const std::vector<std::string> rest = app.remaining();
  if (rest.empty()) return "a command is required: use " + CommandNames(app);
  const std::string kind = rest.front().starts_with('-') ? "option" : "command";
  return "unknown " + kind + " '" + rest.front() + "': use " + CommandNames(app);
}

// CLI11's words as the tool's own messages.
int ReportParseError(CLI::App& app, const CLI::ParseError& error) {
  if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
  const bool noCommand =
      app.get_subcommands().empty() && dynamic_cast<const CLI::RequiredError*>(&error) != nullptr;
  const std::string what = noCommand ? MissingCommand(app) : error.what();
  std::fprintf(stderr, "meps: %s\nRun with --help for more information.\n",
               meps::Printable(what).c_str());
  return meps::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("meps: reads Tavro MOSAIC-WERK bitmap EPS files through the MEPS filter");
  app.set_version_flag("--version", "meps " MEPS_VERSION);
  app.require_subcommand(1);
  app.fallthrough();
  Options options;
  app.add_option("--filter", options.common.filter,
                 "The filter library (default: " MEPS_FILTER_NAME
                 " beside this program, or in the library folder of its install)");
  app.add_flag("--quiet,-q", options.common.quiet, "No progress bar");
  AddInfo(app, options);
  AddConvert(app, options);
  AddExtras(app, options);
  AddThumbnail(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return ReportParseError(app, error);
  }

  meps::RemoveTemporaryOutputOnSignals();
  try {
    return Run(app, options);
  } catch (...) {
    return meps::ReportCurrentException("");
  }
}
