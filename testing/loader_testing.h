// What the toolkit loaders' tests share: running a program, meps convert's
// picture and the reading library's words to compare with, and the files
// a loader must refuse or fail on.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/netpbm.h"

struct ProgramRun {
  int status = -1;  // 0 when the program exited with 0
  std::string out;
  std::string err;
};

// Runs args[0] with the arguments after it; env holds NAME=VALUE pairs set
// for it on top of this process's own.
ProgramRun RunProgram(const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {});

// What meps convert writes of path to out (its format by out's suffix),
// with its extra options; throws std::runtime_error when it fails.
Netpbm Converted(const std::filesystem::path& path, const std::filesystem::path& out,
                 const std::vector<std::string>& options = {});

// The reading library's own words for the file's failure, decoding it
// whole in its native kind; empty when it reads.
std::string LibraryWords(const std::filesystem::path& path);

using NamedBytes = std::pair<const char*, std::string>;

// Another program's EPS, and the paint program's own before version 7.
std::vector<NamedBytes> OtherEpsFiles();

// Files of the paint program that fail: cut short, without an image, a
// size no picture has, and rows far past the file, whose picture no memory
// holds.
std::vector<NamedBytes> DamagedFiles();
