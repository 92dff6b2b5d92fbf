// meps convert's options, and the command line a batch's worker gets.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tool/commands.h"

namespace meps {

struct ConvertOptions {
  // FILE OUTPUT; with outDir, the inputs.
  std::vector<std::filesystem::path> files;
  std::optional<std::filesystem::path> outDir;
  // With outDir or the output "-"; else the output's extension decides.
  std::optional<std::string> format;
  std::optional<std::string> crop;
  std::optional<std::string> resample;
  std::optional<std::string> resize;  // or scale, after any crop
  std::optional<std::string> scale;
  bool thumbnail = false;
  bool partial = false;                    // write the rows that arrived when the data ends early
  bool force = false;                      // replace outputs without write permission
  int jobs = 0;                            // with outDir; 0: chosen from the cores and the files
  int threads = 0;                         // for encoding; 0: the cores available
  std::optional<std::string> memory;       // the picture's bytes held in memory at most
  bool sync = false;                       // the output flushed to disk before the exit
  std::optional<std::string> level;        // of PNG compression: fast, default or best
  std::optional<std::string> compression;  // TIFF's: none, lzw, deflate, zstd
  // For CMYK written as RGB: a profile file, "none" for the plain formula,
  // or by default Ghostscript's; and the rendering intent.
  std::optional<std::string> cmykProfile;
  std::string intent = "relative";
  std::optional<int> quality;  // JPEG, 1 to 100

  bool operator==(const ConvertOptions&) const = default;
};

// Every option but the files.
const OptionTable<ConvertOptions>& ConvertOptionTable();

// After the program's name: the options given that concern one file, and
// the file's input and output.
std::vector<std::string> WorkerArguments(const CommonOptions& common, const ConvertOptions& options,
                                         const std::filesystem::path& input,
                                         const std::filesystem::path& output);

// What ConvertInProcess wrote.
struct ConvertedFile {
  std::string format;  // the output's: "png"
  // --partial's damage against the file's name, as the tool prints it
  // after "meps: ".
  std::optional<std::string> warning;
};

// A conversion refused or failed: words as the tool prints them after
// "meps: ", and the exit status it gives.
struct ConversionFailed : std::runtime_error {
  ConversionFailed(const std::string& words, int exitStatus)
      : std::runtime_error(words), status(exitStatus) {}
  int status;
};

// Converts one file in this process as the command line (after the
// program's name) "[--filter PATH] convert [OPTIONS] FILE OUTPUT" does,
// parsed and checked by the command's own rules, without a word on stdout
// or stderr. Without --filter, the file is read through the reading
// library's own filter. One conversion runs at a time; others wait.
// Throws ConversionFailed.
ConvertedFile ConvertInProcess(const std::vector<std::string>& args);

}  // namespace meps
