// The install the install tests look at: cmake --install of this build into
// a fresh prefix, once a test program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tool/tests/tool_run.h"

// The prefix, installed on the first call and removed at the program's exit.
const std::filesystem::path& Prefix();

// The path of something installed, from the prefix.
std::string Installed(const std::string& path);

// program with the variables set (NAME=value) on top of the test's own.
ProcessResult RunWith(const std::vector<std::string>& variables, const std::string& program,
                      const std::vector<std::string>& args);
