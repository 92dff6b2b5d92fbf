// The options before the command, as the program and a batch's workers
// take them.
#include "tool/commands.h"

namespace meps {

const OptionTable<CommonOptions>& CommonOptionTable() {
  static const OptionTable<CommonOptions> table = {
      {"--filter",
       "The filter library (default: " MEPS_FILTER_NAME
       " beside this program, or in the library folder of its install)",
       &CommonOptions::filter, nullptr, Passing::AsFile},
      {"--quiet,-q", "No progress bar", &CommonOptions::quiet},
  };
  return table;
}

}  // namespace meps
