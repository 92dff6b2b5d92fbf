// The two ways a command fails: exit status 1 for a file or the filter
// failing, 2 for arguments that cannot be carried out.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace meps {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure the filter reported with a code in the record's errorCode.
struct FilterFailure : Failure {
  FilterFailure(const std::string& what, uint32_t filterCode) : Failure(what), code(filterCode) {}
  uint32_t code;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

}  // namespace meps
