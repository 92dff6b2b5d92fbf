/*
 * Installs this build with cmake the first time a path is asked for, then resolves paths inside
 * that prefix and runs programs through env with extra variables.
 */
#include "tool/tests/install_prefix.h"

#include <stdexcept>

const std::filesystem::path& Prefix() {
  static const TempFolder prefix;
  // A throw leaves this static unset, so the next call tries the install again.
  static const bool installed = [] {
    const ProcessResult run =
        RunProgram(MEPS_CMAKE, {"--install", MEPS_BUILD_DIR, "--prefix", prefix.Path().string()});
    if (run.status != 0) throw std::runtime_error("cmake --install failed: " + run.err + run.out);
    return true;
  }();
  static_cast<void>(installed);
  return prefix.Path();
}

std::string Installed(const std::string& path) {
  return (Prefix() / path).string();
}

ProcessResult RunWith(const std::vector<std::string>& variables, const std::string& program,
                      const std::vector<std::string>& args) {
  std::vector<std::string> words = variables;
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/env", words);
}
