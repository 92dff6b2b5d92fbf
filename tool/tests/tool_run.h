// Running the built tool and Ghostscript.
#pragma once

#include <string>
#include <vector>

#include "tool/tests/temp_dir.h"

struct ProcessResult {
  int status = -1;  // the exit status, -1 when killed
  std::string out;
  std::string err;
};

// Runs program with args, stdin empty, stdout and stderr captured.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args);

// The built tool, with --quiet.
ProcessResult RunTool(const std::vector<std::string>& args);
