// Programs the loaders' tests start: the meps tool, toolkits' own tools.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testing/netpbm.h"

struct ProgramRun {
  int status = -1;  // 0 when the program exited with 0; -1 when it did not start
  std::string err;
};

// Runs args[0] with the arguments after it, standard output discarded;
// env holds NAME=VALUE pairs set for it on top of this process's own.
ProgramRun RunProgram(const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {});

// meps convert's picture of in, written to out (.ppm: every kind in RGB,
// CMYK through the default profile). Throws std::runtime_error when the
// tool fails.
Netpbm ConvertedByTool(const std::filesystem::path& tool, const std::filesystem::path& in,
                       const std::filesystem::path& out,
                       const std::vector<std::string>& options = {});
