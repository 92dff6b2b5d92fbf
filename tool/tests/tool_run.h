// Running the built tool and Ghostscript.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

struct ProcessResult {
  int status = -1;  // the exit status, -1 when killed or out of time
  std::string out;
  std::string err;
};

// Starts program with args, stdin from the file input (else empty),
// stdout and stderr into the files out and err; its pid.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& out, const std::filesystem::path& err,
                   const std::optional<std::filesystem::path>& input = std::nullopt);

// Its exit status, or -1 when it was killed, also for running past a
// minute (a hang is a failure, not a stuck test run).
int WaitForProgram(pid_t pid);

// Runs program with args, stdin from input (else empty), stdout and stderr
// captured, as StartProgram and WaitForProgram.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::optional<std::string>& input = std::nullopt);

// The built tool, with --quiet.
ProcessResult RunTool(const std::vector<std::string>& args,
                      const std::optional<std::string>& input = std::nullopt);
