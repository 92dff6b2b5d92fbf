// How a command reports on each file: a failure or a warning in words
// against the file's name, with the exit status it gives.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/errors.h"
#include "support/printable.h"
#include "tool/input_file.h"

namespace meps {

// The current exception as the tool reports it: the words after "meps: ",
// the subject (a file's name, or nothing) before the exception's, both
// Printable; and its exit status: 2 for a UsageError, else 1.
struct ExceptionReport {
  std::string words;
  int status = kExitFailure;
};

// Called in a catch block.
ExceptionReport DescribeCurrentException(const std::string& subject);

// Called in a catch block: prints "meps: " and the report's words on
// stderr, and gives its exit status.
int ReportCurrentException(const std::string& subject);

// Runs work; a failure or warning is reported against file and gives its
// status.
template <typename Work>
int Reporting(const std::filesystem::path& file, Work&& work) {
  const std::string name = DisplayName(file);
  try {
    if (const std::optional<std::string> warning = work()) {
      std::fprintf(stderr, "meps: %s: %s\n", Printable(name).c_str(), Printable(*warning).c_str());
      return kExitFailure;
    }
    return 0;
  } catch (...) {
    return ReportCurrentException(name);
  }
}

// A refusal of arguments (2) outweighs a failing file (1), so that one
// refusal gives one status, alone or in a batch.
inline int WorstStatus(const std::vector<int>& statuses) {
  return statuses.empty() ? 0 : *std::max_element(statuses.begin(), statuses.end());
}

// count and its noun, singular for 1: "1 byte", "8 bytes".
inline std::string Counted(std::size_t count, const std::string& singular,
                           const std::string& plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

}  // namespace meps
