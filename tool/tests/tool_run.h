// Running the built tool and Ghostscript.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

struct ProcessResult {
  int status = -1;  // the exit status, -1 when killed or out of time
  std::string out;
  std::string err;
};

// Runs program with args, stdin from input (else empty), stdout and stderr
// captured. A program still running after a minute is killed.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::optional<std::string>& input = std::nullopt);

// The built tool, with --quiet.
ProcessResult RunTool(const std::vector<std::string>& args,
                      const std::optional<std::string>& input = std::nullopt);
