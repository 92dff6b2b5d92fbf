// Options of a table defined on the parser: for the files that define a
// command's options.
#pragma once

#include <string>
#include <variant>

#include "tool/cli11.h"
#include "tool/option_table.h"

namespace meps {

namespace option_words {

inline CLI::Option* Add(CLI::App& command, const std::string& names, bool& flag,
                        const std::string& description) {
  return command.add_flag(names, flag, description);
}

template <typename Value>
CLI::Option* Add(CLI::App& command, const std::string& names, Value& value,
                 const std::string& description) {
  return command.add_option(names, value, description);
}

}  // namespace option_words

// Defines every option of table on command, each into its member of options.
template <typename Options>
void AddOptions(CLI::App& command, Options& options, const OptionTable<Options>& table) {
  for (const OptionSpec<Options>& spec : table) {
    CLI::Option* option = std::visit(
        [&](auto member) {
          return option_words::Add(command, spec.names, options.*member, spec.description);
        },
        spec.member);
    if (spec.refine != nullptr) spec.refine(*option);
  }
}

}  // namespace meps
