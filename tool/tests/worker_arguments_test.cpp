// What a batch's worker is told: every option of convert's table that
// concerns one file, as it was given, and nothing of the batch's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tool/commands.h"
#include "tool/convert.h"
#include "tool/option_binding.h"

namespace {

using meps::CommonOptions;
using meps::ConvertOptions;

// Holds the results of one parse, so that the batch's options and the worker's can be compared
// side by side.
struct Parsed {
  CommonOptions common;
  ConvertOptions convert;
};

// words after the program's name, parsed as the program's parser takes
// the common options and convert's.
Parsed Parse(std::vector<std::string> words) {
  // Declared before the CLI::App because the bound options write into its members while parsing,
  // so it must outlive the parser.
  Parsed parsed;
  CLI::App program;
  // CLI11 hands this setting down to subcommands when they are created, so it has to come before
  // add_subcommand. It lets an option that convert does not know, though written after it, reach
  // the program.
  program.fallthrough();
  meps::AddOptions(program, parsed.common, meps::CommonOptionTable());
  CLI::App* convert = program.add_subcommand("convert");
  convert->add_option("files", parsed.convert.files);
  meps::AddOptions(*convert, parsed.convert, meps::ConvertOptionTable());
  std::reverse(words.begin(), words.end());  // as CLI11 takes them
  // A word the parser rejects throws here, which fails the calling test.
  program.parse(words);
  return parsed;
}

// Every option of the table, each with a value other than its default.
const std::vector<std::string> kEveryOption = {"convert",    "--crop",
                                               "1,2,3,4",    "--resample",
                                               "4x4",        "--resize",
                                               "3x2",        "--scale",
                                               "0.5",        "--thumbnail",
                                               "--out-dir",  "out",
                                               "--format",   "pam",
                                               "--jobs",     "3",
                                               "--threads",  "2",
                                               "--memory",   "2M",
                                               "--sync",     "--level",
                                               "best",       "--compression",
                                               "zstd",       "--cmyk-profile",
                                               "none",       "--intent",
                                               "saturation", "--quality",
                                               "50",         "--partial",
                                               "--force",    "a.eps"};

// A round trip: the batch's options are turned into words, and parsing those words again must give
// the same options, apart from what belongs to the batch.
TEST(WorkerArguments, EveryOptionOfOneFileReachesTheWorker) {
  // Guards the list above: an option added to the table but not to kEveryOption fails here,
  // instead of going untested in the round trip.
  for (const auto& spec : meps::ConvertOptionTable()) {
    // Only the first spelling counts, so names written like "--size,-s" give "--size". Without a
    // comma, find returns npos and substr keeps the whole string.
    const std::string name = spec.names.substr(0, spec.names.find(','));
    EXPECT_NE(std::find(kEveryOption.begin(), kEveryOption.end(), name), kEveryOption.end())
        << name << " is missing here";
  }
  const Parsed batch = Parse(kEveryOption);
  const std::vector<std::string> args =
      meps::WorkerArguments(batch.common, batch.convert, "a.eps", "out/a.pam");
  const Parsed worker = Parse(args);
  // Starts from the batch's own options, so any field not changed below must come through the
  // words intact.
  ConvertOptions expected = batch.convert;
  // The worker's files are one input and its one output, which is why outDir and format have
  // nothing left to decide.
  expected.files = {"a.eps", "out/a.pam"};
  expected.outDir.reset();
  expected.format.reset();
  // The batch was given 3; a worker that is told nothing of jobs must be left with 0.
  expected.jobs = 0;
  EXPECT_EQ(worker.convert, expected);
  // kEveryOption has no --quiet, so WorkerArguments adds it itself.
  EXPECT_TRUE(worker.common.quiet);
}

// Expects just the fixed words when there is nothing to pass on. The "--" ends the options, so a
// file name that begins with a dash is still read as a file.
TEST(WorkerArguments, DefaultsAreLeftToTheWorker) {
  EXPECT_EQ(meps::WorkerArguments({}, {}, "in.eps", "out/in.png"),
            std::vector<std::string>({"--quiet", "convert", "--", "in.eps", "out/in.png"}));
  // An intent of "relative" adds no word, and neither do jobs and outDir, though both are set.
  ConvertOptions options;
  options.intent = "relative";
  options.jobs = 4;
  options.outDir = "out";
  EXPECT_EQ(meps::WorkerArguments({}, options, "in.eps", "out/in.png"),
            std::vector<std::string>({"--quiet", "convert", "--", "in.eps", "out/in.png"}));
}

// The words as given, in the table's spelling; files named absolutely, so
// that a worker's messages name them as the batch's would.
TEST(WorkerArguments, FilesAreNamedAbsolutely) {
  // The filter is a common option, so its words stand before "convert", while those of
  // ConvertOptions follow it. The input and output names appear just as they were passed in.
  CommonOptions common;
  common.filter = "lib/libmeps.so.0";
  ConvertOptions options;
  options.cmykProfile = "profiles/swop.icc";
  options.force = true;
  options.threads = 3;
  const std::string absolute = std::filesystem::absolute("lib/libmeps.so.0").string();
  const std::string profile = std::filesystem::absolute("profiles/swop.icc").string();
  EXPECT_EQ(meps::WorkerArguments(common, options, "in.eps", "out/in.png"),
            std::vector<std::string>({"--filter", absolute, "--quiet", "convert", "--threads", "3",
                                      "--cmyk-profile", profile, "--force", "--", "in.eps",
                                      "out/in.png"}));
  // "none" is a keyword and not a path: were it made absolute like the profile above, the exact
  // word would not be found.
  options.cmykProfile = "none";
  const std::vector<std::string> args = meps::WorkerArguments({}, options, "in.eps", "out.png");
  EXPECT_NE(std::find(args.begin(), args.end(), "none"), args.end());
}

}  // namespace
