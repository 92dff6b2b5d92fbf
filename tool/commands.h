// The tool's commands, one file each, git's builtin/ style. Each adds
// itself and its options to the program's parser, and runs once the parser
// has chosen it, returning the exit status; Failure and UsageError escape
// to main for the ones that stop a whole command.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "tool/option_table.h"

namespace meps {

// The options before the command, for every command.
struct CommonOptions {
  std::optional<std::filesystem::path> filter;
  bool quiet = false;
};

const OptionTable<CommonOptions>& CommonOptionTable();

struct Command {
  CLI::App* parser;          // the command's own
  std::function<int()> run;  // once parser has parsed the command line
};

Command AddInfo(CLI::App& program, const CommonOptions& common);
Command AddConvert(CLI::App& program, const CommonOptions& common);
Command AddExtras(CLI::App& program, const CommonOptions& common);
Command AddThumbnail(CLI::App& program, const CommonOptions& common);

}  // namespace meps
