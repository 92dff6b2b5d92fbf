// The two ways a command fails: exit status 1 for a file or the filter
// failing, 2 for arguments that cannot be carried out.
#pragma once

#include <stdexcept>

namespace meps {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

}  // namespace meps
